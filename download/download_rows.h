// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "download/download_list.h"

/// The download list's rows, in the order they were asked for, found by id. Whoever owns them
/// changes them through here; views read them in place and hear before and after each change,
/// so no second copy of the list is kept.
class DownloadRows final : public QObject {
    Q_OBJECT
public:
    const std::vector<DownloadItem>& All() const { return m_items; }
    std::size_t Size() const { return m_items.size(); }
    bool Empty() const { return m_items.empty(); }
    const DownloadItem& operator[](std::size_t index) const { return m_items[index]; }
    /// Its fields may change, never its id; Changed tells the views.
    DownloadItem& operator[](std::size_t index) { return m_items[index]; }
    std::vector<DownloadItem>::iterator begin() { return m_items.begin(); }
    std::vector<DownloadItem>::iterator end() { return m_items.end(); }
    std::vector<DownloadItem>::const_iterator begin() const { return m_items.begin(); }
    std::vector<DownloadItem>::const_iterator end() const { return m_items.end(); }

    const DownloadItem* Find(std::uint64_t id) const;
    DownloadItem* Find(std::uint64_t id);
    bool Has(std::uint64_t id) const { return m_indexOf.count(id) != 0; }

    /// Adds the rows at the end, as one change however many they are.
    void Append(std::vector<DownloadItem> items);
    /// Tells the views that a row's fields changed.
    void Changed(const DownloadItem& item);
    /// Takes the rows with these ids away, as one change; ids of no row are passed over.
    void Remove(const std::vector<std::uint64_t>& ids);
    /// Puts these rows in place of all there were.
    void Replace(std::vector<DownloadItem> items);

Q_SIGNALS:
    /// Before count rows go to the end of All(), and after.
    void aboutToAppend(int count);
    void appended(int count);
    void changed(int index);
    /// Before the rows at these places of All() go (in ascending order), and after: then every
    /// row after them has moved up by as many as went before it.
    void aboutToRemove(const std::vector<int>& indexes);
    void removed(const std::vector<int>& indexes);
    void aboutToReplace();
    void replaced();

private:
    void IndexFrom(std::size_t first);

    std::vector<DownloadItem> m_items;
    std::unordered_map<std::uint64_t, std::size_t> m_indexOf;
};
