// SPDX-License-Identifier: MIT
#include "search/result_model.h"

#include "search/result_rows.h"

// Turns stored video records into the cells of a Qt table and keeps the views in step as rows are
// added, sorted or cleared. AddRecords puts records into m_records and lets m_rows choose which
// get a row; a cell is then made on request by going from row to record to text. m_shown is the
// row count the views know, so it changes only between the begin and end calls that announce it.
// Sorting reorders the rows and leaves the records where they are.
std::string ResultCellText(const RecordView& record, int column, const CellWords& words)
{
    switch (column) {
        case column::Title:
            return std::string(TitleCell(record.title));
        case column::Type:
            // An empty type marks a tag-search row, here and in the checks for length and date.
            return record.type.empty() ? words.typeCell : std::string(record.type);
        case column::Duration:
            // A source that does not know the length leaves the cell empty, not " seconds".
            if (!record.type.empty() && record.lengthSeconds.empty()) {
                return {};
            }
            // A tag-search row gets here even with an empty length.
            return DurationCell(record.lengthSeconds, words.seconds);
        case column::Rating:
            return words.german ? GermanDecimal(record.ratingAvg) : std::string(record.ratingAvg);
        case column::DateAdded:
            // Nor a date it does not know as 01/01/1970.
            if (!record.type.empty() && record.uploadTime.empty()) {
                return {};
            }
            return (record.dateApproximate ? words.approximate : std::string()) +
                   (words.german ? GermanDateCell(record.uploadTime) : DateCell(record.uploadTime));
        case column::Id:
            return std::string(record.id);
        default:
            return {};
    }
}

ResultModel::ResultModel(CellWords words, std::vector<QString> headers, QObject* parent)
    : QAbstractTableModel(parent), m_words(std::move(words)), m_headers(std::move(headers))
{
}

int ResultModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children. The count is m_shown, not
    // m_rows.Size(), which runs ahead while AddRecords is at work.
    return parent.isValid() ? 0 : m_shown;
}

int ResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant ResultModel::data(const QModelIndex& index, int role) const
{
    // Record() does not check its row, so a stale index must stop here.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return QString::fromStdString(CellText(index.row(), index.column()));
        case Qt::DecorationRole:
            if (index.column() != column::Title) {
                return {};
            }
            // m_saved is empty until SetMarks is called, and calling an empty std::function
            // throws.
            if (m_saved && m_saved(Record(index.row()))) {
                return m_mark;
            }
            return m_decoration;
        case kFreshRole:
            // The test for an empty set spares building a string for each cell drawn when nothing
            // is fresh.
            return !m_fresh.empty() && m_fresh.count(std::string(Record(index.row()).id)) != 0;
        case Qt::ToolTipRole: {
            if (index.column() == column::DateAdded) {
                return Record(index.row()).dateApproximate
                           ? QVariant(QString::fromStdString(m_words.approximateTip))
                           : QVariant();
            }
            if (index.column() != column::Title) {
                return {};
            }
            QString tip;
            if (!m_fresh.empty() && m_fresh.count(std::string(Record(index.row()).id)) != 0) {
                tip = m_freshTip;
            }
            if (m_saved && m_tip && m_saved(Record(index.row()))) {
                const QString saved = m_tip(Record(index.row()));
                // A row both fresh and saved shows the two tips on separate lines.
                tip = tip.isEmpty() ? saved : tip + QLatin1Char('\n') + saved;
            }
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        default:
            return {};
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columnCount()) {
        return m_headers[static_cast<std::size_t>(section)];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

std::string ResultModel::CellText(int row, int column) const
{
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    // The column needs no check: an unknown one gives an empty text.
    return ResultCellText(Record(row), column, m_words);
}

std::size_t ResultModel::AddRecords(const std::vector<VideoRecord>& records)
{
    // The batch's first position in the store: with 100 records held, three more take 100 to 102,
    // and AddRows looks at just those.
    const std::size_t firstNew = m_records.Size();
    for (const VideoRecord& record : records) {
        m_records.Append(record);
    }
    const std::size_t added = m_rows.AddRows(m_records, firstNew);
    if (added > 0) {
        // The view counts the rows it was told of, so they are told of before they count.
        beginInsertRows(QModelIndex(), m_shown, m_shown + static_cast<int>(added) - 1);
        m_shown = static_cast<int>(m_rows.Size());
        endInsertRows();
    }
    return added;
}

void ResultModel::Clear()
{
    beginResetModel();
    // Rows and known ids are positions in the store, so they must go together with the records.
    m_rows.Clear();
    m_records.Clear();
    m_shown = 0;
    endResetModel();
}

bool ResultModel::SortBy(int column)
{
    bool ascending = true;
    // The column is tested before Click, so one out of range leaves the sort state untouched.
    if (column < 0 || column >= column::Count ||
        !m_sort.Click(column, !m_rows.Empty(), ascending)) {
        return false;
    }
    // Must precede the sort: views use this signal to save selection and current cell as
    // persistent indexes while the old rows still stand.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<std::uint32_t> order = m_rows.Sort(m_records, column, ascending);
    // Row i is now what was row order[i]: whatever points at a row follows it.
    std::vector<int> newRowOf(order.size());
    for (std::size_t row = 0; row < order.size(); ++row) {
        // Inverts the permutation: order {2, 0, 1} gives newRowOf {1, 2, 0}, so old row 2 is now
        // row 0.
        newRowOf[order[row]] = static_cast<int>(row);
    }
    // Read after the signal, so that indexes the views made in answer to it are included.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        // One entry for each index in before, in the same order, since the two lists are matched
        // by position.
        after.push_back(
            index.row() >= 0 && static_cast<std::size_t>(index.row()) < order.size()
                ? createIndex(newRowOf[static_cast<std::size_t>(index.row())], index.column())
                : QModelIndex());
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

void ResultModel::SetFresh(std::unordered_set<std::string> ids, QString tip)
{
    m_fresh = std::move(ids);
    m_freshTip = std::move(tip);
    // Without rows there is no valid index to name. The range spans all columns because data()
    // answers kFreshRole in each.
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                           {kFreshRole, Qt::ToolTipRole});
    }
}

void ResultModel::SetMarks(std::function<bool(const RecordView&)> saved,
                           std::function<QString(const RecordView&)> tip, QVariant mark)
{
    m_saved = std::move(saved);
    m_tip = std::move(tip);
    m_mark = std::move(mark);
    MarksChanged();
}

void ResultModel::MarksChanged()
{
    // Only Title cells carry the mark and its tip, so no other column is announced.
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0, column::Title), index(rowCount() - 1, column::Title),
                           {Qt::DecorationRole, Qt::ToolTipRole});
    }
}
