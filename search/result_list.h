// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/record_store.h"

/// The rows of the result list, in display order: each names its record in the record store
/// by position, so a row's texts are held once, in its record.
class ResultList final {
public:
    /// Adds a row for every record from firstNew on whose id is not listed yet. The ids of
    /// these records join the listed ones only afterwards, so a video twice in one reply gets
    /// two rows. Returns the number of rows added, at the end of the list.
    std::size_t AddRows(const RecordStore& store, std::size_t firstNew);

    std::size_t Size() const { return m_rows.size(); }
    bool Empty() const { return m_rows.empty(); }
    /// The record a row shows.
    std::size_t RecordIndex(std::size_t row) const { return m_rows[row]; }
    const KnownIds& Known() const { return m_known; }
    void Clear();

    /// Sorts the rows by a column with its sort kind. Rows that compare equal keep their order.
    /// Returns the permutation: row i is now what was row order[i].
    std::vector<std::uint32_t> Sort(const RecordStore& store, int column, bool ascending);

private:
    /// The order of the rows by a number each record gives.
    template <typename KeyOf>
    std::vector<std::uint32_t> SortedByNumber(const RecordStore& store, bool ascending,
                                              KeyOf keyOf) const;

    std::vector<std::uint32_t> m_rows;
    KnownIds m_known;
};
