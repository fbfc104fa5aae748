// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <vector>

#include "follow/follow_list.h"
#include "search/result_model.h"

/// The follows as the list of them shows them: name, new videos, last check (or why it
/// failed). The window gives the words; the rows follow the list's changes.
class FollowModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Fresh, Checked, Columns };
    /// checked words a follow's last check (when, or that it failed), and why as its tip.
    FollowModel(FollowList& list, std::vector<QString> headers,
                std::function<QString(const Follow&)> checked,
                std::function<QString(const Follow&)> why, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    /// The id of the follow a row shows; empty for none.
    std::string IdAt(int row) const;

private:
    FollowList& m_list;
    std::vector<QString> m_headers;
    std::function<QString(const Follow&)> m_checked;
    std::function<QString(const Follow&)> m_why;
};
