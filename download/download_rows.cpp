// SPDX-License-Identifier: MIT
#include "download/download_rows.h"

#include <algorithm>

// Keeps rows in one vector and a map from id to position beside it, so a lookup by id needs no
// scan. Append, Remove and Replace signal before touching the vector and again once the map agrees
// with it. Those three can move rows, so a pointer from Find must not be held across them.
const DownloadItem* DownloadRows::Find(std::uint64_t id) const
{
    const auto found = m_indexOf.find(id);
    return found == m_indexOf.end() ? nullptr : &m_items[found->second];
}

DownloadItem* DownloadRows::Find(std::uint64_t id)
{
    const auto found = m_indexOf.find(id);
    return found == m_indexOf.end() ? nullptr : &m_items[found->second];
}

// Only a start of 0 clears old ids; for a later start the caller must already have erased those
// that went.
void DownloadRows::IndexFrom(std::size_t first)
{
    if (first == 0) {
        m_indexOf.clear();
        m_indexOf.reserve(m_items.size());
    }
    for (std::size_t i = first; i < m_items.size(); ++i) {
        m_indexOf[m_items[i].id] = i;
    }
}

void DownloadRows::Append(std::vector<DownloadItem> items)
{
    if (items.empty()) {
        return;
    }
    const int count = static_cast<int>(items.size());
    const std::size_t first = m_items.size();
    Q_EMIT aboutToAppend(count);
    m_items.insert(m_items.end(), std::make_move_iterator(items.begin()),
                   std::make_move_iterator(items.end()));
    IndexFrom(first);
    Q_EMIT appended(count);
}

void DownloadRows::Changed(const DownloadItem& item)
{
    // The place comes from pointer distance, so item must be the element inside m_items, not a
    // copy.
    Q_EMIT changed(static_cast<int>(&item - m_items.data()));
}

void DownloadRows::Remove(const std::vector<std::uint64_t>& ids)
{
    std::vector<int> indexes;
    indexes.reserve(ids.size());
    for (const std::uint64_t id : ids) {
        const auto found = m_indexOf.find(id);
        if (found != m_indexOf.end()) {
            indexes.push_back(static_cast<int>(found->second));
        }
    }
    if (indexes.empty()) {
        return;
    }
    std::sort(indexes.begin(), indexes.end());
    // A repeated place would stall next: with {2, 2, 4}, row 4 would stay.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    Q_EMIT aboutToRemove(indexes);
    // One pass however many go: Remove finished on a long history is one click.
    std::size_t kept = static_cast<std::size_t>(indexes.front());
    std::size_t next = 0;
    // With five rows and indexes {1, 3}, row 2 moves to 1, row 4 to 2, and kept ends at 3.
    for (std::size_t i = kept; i < m_items.size(); ++i) {
        if (next < indexes.size() && static_cast<std::size_t>(indexes[next]) == i) {
            m_indexOf.erase(m_items[i].id);
            ++next;
            continue;
        }
        if (kept != i) {
            m_items[kept] = std::move(m_items[i]);
        }
        ++kept;
    }
    m_items.resize(kept);
    IndexFrom(static_cast<std::size_t>(indexes.front()));
    Q_EMIT removed(indexes);
}

void DownloadRows::Replace(std::vector<DownloadItem> items)
{
    Q_EMIT aboutToReplace();
    m_items = std::move(items);
    IndexFrom(0);
    Q_EMIT replaced();
}
