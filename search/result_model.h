// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "search/list_sorting.h"
#include "search/record_store.h"
#include "search/result_list.h"

/// The words a cell needs from the interface language.
struct CellWords {
    std::string seconds = "seconds";       ///< the Duration cell's unit
    std::string typeCell = "Flash-Video";  ///< the Type cell of a tag-search row
    bool german = false;                   ///< dates as 31.12.2006 and decimals with a comma
    std::string approximate = "\u2248 ";   ///< before a date that is a guess from an age
    std::string approximateTip = "Approximate date";  ///< such a date's tooltip
};

/// The text of one cell of a row showing record.
std::string ResultCellText(const RecordView& record, int column, const CellWords& words);

/// The result list: every video received (RecordStore) and the rows that show them
/// (ResultList), as a table for a view. Cells are texts made when they are drawn; a row keeps
/// its record through sorting, and the selection follows its rows.
/// A row whose video is new to a followed search: the views draw it bold.
inline constexpr int kFreshRole = Qt::UserRole + 7;

class ResultModel final : public QAbstractTableModel {
public:
    ResultModel(CellWords words, std::vector<QString> headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /// What the first cell of every row shows beside its text (an icon, made by the window).
    void SetDecoration(QVariant decoration) { m_decoration = std::move(decoration); }
    /// Marks rows whose video was downloaded before: saved tells whether a row's was (asked
    /// of every row drawn, so it must be quick); such a row shows mark in place of the row
    /// icon, and the tooltip tip gives.
    void SetMarks(std::function<bool(const RecordView&)> saved,
                  std::function<QString(const RecordView&)> tip, QVariant mark);
    /// What the marks depend on has changed: the views ask again.
    void MarksChanged();
    /// Marks the rows of videos new to a followed search (kFreshRole), with tip as their
    /// tooltip; an empty set marks none.
    void SetFresh(std::unordered_set<std::string> ids, QString tip);

    /// Keeps the records and lists those whose id is not listed yet, at the end. Returns the
    /// number of rows added.
    std::size_t AddRecords(const std::vector<VideoRecord>& records);
    /// Forgets every record and row. The sort state stays.
    void Clear();
    /// A click on a column's header: sorts by it, ascending first, then alternating. A list
    /// without rows is not sorted (and the state stays). Returns whether it sorted.
    bool SortBy(int column);
    const SortState& Sorting() const { return m_sort; }

    std::string CellText(int row, int column) const;
    /// The record row shows; row must be one of the list's.
    RecordView Record(int row) const
    {
        return m_records.At(m_rows.RecordIndex(static_cast<std::size_t>(row)));
    }
    const RecordStore& Records() const { return m_records; }
    const ResultList& Rows() const { return m_rows; }

private:
    CellWords m_words;
    std::vector<QString> m_headers;
    QVariant m_decoration;
    std::function<bool(const RecordView&)> m_saved;
    std::function<QString(const RecordView&)> m_tip;
    QVariant m_mark;
    std::unordered_set<std::string> m_fresh;
    QString m_freshTip;
    RecordStore m_records;
    ResultList m_rows;
    SortState m_sort;
    int m_shown = 0;  ///< the rows the view has been told of
};
