// SPDX-License-Identifier: MIT
#include "follow/follow_model.h"

// Shows the follows as a read-only table, one row a follow in the list's own order. The model
// keeps no copy: cells, row counts and ids are read from m_list when asked for, so the list must
// outlive the model. A row number holds only until the list changes, which resets the whole model;
// IdAt turns it into an id.
FollowModel::FollowModel(FollowList& list, std::vector<QString> headers,
                         std::function<QString(const Follow&)> checked,
                         std::function<QString(const Follow&)> why, QObject* parent)
    : QAbstractTableModel(parent),
      m_list(list),
      m_headers(std::move(headers)),
      m_checked(std::move(checked)),
      m_why(std::move(why))
{
    // The list changes as a whole (a check, a follow more or less): the view reads it again.
    connect(&m_list, &FollowList::changed, this, [this] {
        // A reset makes views drop their persistent indexes, so none is left pointing at a row
        // that moved or went.
        beginResetModel();
        endResetModel();
    });
}

int FollowModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_list.Follows().size());
}

int FollowModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant FollowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Follow& follow = m_list.Follows()[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case Name:
                    return QString::fromStdString(follow.name);
                case Fresh:
                    // No new videos leaves the cell blank rather than showing 0.
                    return follow.fresh.empty() ? QString() : QString::number(follow.fresh.size());
                case Checked:
                    return m_checked ? m_checked(follow) : QString();
                default:
                    return {};
            }
        case Qt::ToolTipRole:
            // Why its check failed, or what it asks, whole: a name may be cut by the column.
            if (index.column() == Checked && !follow.problem.empty() && m_why) {
                return m_why(follow);
            }
            return QString::fromStdString(follow.words);
        case kFreshRole:
            return !follow.fresh.empty();
        default:
            return {};
    }
}

QVariant FollowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // With fewer headers than columns the rest stay blank: given two, section 2 gets nothing.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        static_cast<std::size_t>(section) >= m_headers.size()) {
        return {};
    }
    return m_headers[static_cast<std::size_t>(section)];
}

std::string FollowModel::IdAt(int row) const
{
    // A row of -1, as an invalid index has, gives an empty id.
    if (row < 0 || row >= rowCount()) {
        return {};
    }
    return m_list.Follows()[static_cast<std::size_t>(row)].id;
}
