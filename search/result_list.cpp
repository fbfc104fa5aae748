// SPDX-License-Identifier: MIT
#include "search/result_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "search/list_sorting.h"
#include "search/result_rows.h"

namespace {

// Keeps the displayed rows as positions in a RecordStore, adds rows for ids not yet listed and
// sorts them. Sort takes one key per row, lets SortedOrder arrange the pairs of key and old row
// number, and applies the resulting permutation to m_rows. Text columns compare a number made of
// eight bytes first and fall back to TextLess on a tie. This constant caps the bytes compared, and
// the text helpers must share it or the number and TextLess could disagree.
constexpr std::size_t kCompared = 254;

unsigned char Lower(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Only A to Z change. Working unsigned puts bytes from 0x80 up after ASCII instead of before
    // it.
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

/// Eight compared bytes from offset on, lower-cased, as one number that orders as they do.
std::uint64_t TextPrefix(std::string_view text, std::size_t offset)
{
    std::uint64_t prefix = 0;
    const std::size_t end = std::min(text.size(), kCompared);
    for (std::size_t i = offset; i < offset + 8; ++i) {
        // The first byte ends up highest, so comparing numbers compares texts: from offset 8,
        // "Episode 10" gives 0x3130 and then zeros, "Episode 2" gives 0x32 and then zeros, and 10
        // sorts first. Places past the end count as 0, which a real zero byte equals too, so a tie
        // still needs TextLess.
        prefix = (prefix << 8) | (i < end ? Lower(text[i]) : 0u);
    }
    return prefix;
}

/// How many leading compared bytes two texts share, letter case aside.
std::size_t SharedPrefix(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min({a.size(), b.size(), kCompared});
    std::size_t i = 0;
    while (i < n && Lower(a[i]) == Lower(b[i])) {
        ++i;
    }
    return i;
}

/// The text sort kind's order on a cell's first 254 bytes with ASCII letters lower-cased.
bool TextLess(std::string_view a, std::string_view b)
{
    const std::size_t na = std::min(a.size(), kCompared);
    const std::size_t nb = std::min(b.size(), kCompared);
    const std::size_t n = std::min(na, nb);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = Lower(a[i]);
        const unsigned char cb = Lower(b[i]);
        if (ca != cb) {
            return ca < cb;
        }
    }
    // The shorter text goes first; texts that differ only after byte 254 are equal.
    return na < nb;
}

std::string_view TextOf(const RecordStore& store, std::uint32_t index, int column)
{
    switch (column) {
        case column::Title:
            return TitleCell(store.At(index).title);
        case column::Type:
            // A row without a type sorts as empty text, not as the word ResultCellText shows for
            // it.
            return store.At(index).type;
        default:
            return store.Id(index);
    }
}

template <typename Key, typename Less>
std::vector<std::uint32_t> SortedOrder(std::vector<std::pair<Key, std::uint32_t>>& keyed,
                                       bool ascending, Less less)
{
    if (ascending) {
        std::stable_sort(keyed.begin(), keyed.end(),
                         [&](const auto& a, const auto& b) { return less(a, b); });
    } else {
        // Swapping the arguments, rather than reversing an ascending result, keeps equal rows in
        // their present order in this direction too.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [&](const auto& a, const auto& b) { return less(b, a); });
    }
    std::vector<std::uint32_t> order;
    order.reserve(keyed.size());
    for (const auto& entry : keyed) {
        order.push_back(entry.second);
    }
    return order;
}

}  // namespace

std::size_t ResultList::AddRows(const RecordStore& store, std::size_t firstNew)
{
    const std::size_t before = m_rows.size();
    for (std::size_t i = firstNew; i < store.Size(); ++i) {
        // Testing against ids known before this call needs two loops: with a listed and a, b, b
        // arriving, both b rows are added and 2 is returned. Adding ids in this loop would drop
        // the second b.
        if (!m_known.Contains(store, store.Id(i))) {
            m_rows.push_back(static_cast<std::uint32_t>(i));
        }
    }
    for (std::size_t row = before; row < m_rows.size(); ++row) {
        m_known.Add(store, m_rows[row]);
    }
    return m_rows.size() - before;
}

void ResultList::Clear()
{
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<std::uint32_t>().swap(m_rows);
    m_known.Clear();
}

template <typename KeyOf>
std::vector<std::uint32_t> ResultList::SortedByNumber(const RecordStore& store, bool ascending,
                                                      KeyOf keyOf) const
{
    std::vector<std::pair<decltype(keyOf(RecordView{})), std::uint32_t>> keyed(m_rows.size());
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        // The second value is the row's present place, not its record index, because Sort returns
        // old row numbers.
        keyed[row] = {keyOf(store.At(m_rows[row])), static_cast<std::uint32_t>(row)};
    }
    return SortedOrder(keyed, ascending,
                       [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::vector<std::uint32_t> ResultList::Sort(const RecordStore& store, int column, bool ascending)
{
    const std::size_t n = m_rows.size();
    std::vector<std::uint32_t> order;
    switch (column) {
        case column::Title:
        case column::Type:
        case column::Id: {
            // Each cell is looked up once; the comparisons then read the texts in place.
            std::vector<std::string_view> cells(n);
            for (std::size_t row = 0; row < n; ++row) {
                cells[row] = TextOf(store, m_rows[row], column);
            }
            // Texts often share their start ("Episode 1", "Episode 2"): the numbers that do the
            // sorting are taken from where they begin to differ.
            std::size_t shared = kCompared;
            // Comparing with the first cell is enough, since what each cell shares with it they
            // all share. With fewer than two rows shared stays 254 and the numbers are simply 0.
            for (std::size_t row = 1; row < n && shared > 0; ++row) {
                shared = std::min(shared, SharedPrefix(cells[0], cells[row]));
            }
            std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(n);
            for (std::size_t row = 0; row < n; ++row) {
                keyed[row] = {TextPrefix(cells[row], shared), static_cast<std::uint32_t>(row)};
            }
            order = SortedOrder(keyed, ascending, [&](const auto& a, const auto& b) {
                if (a.first != b.first) {
                    return a.first < b.first;
                }
                // cells stays in the old row order while the pairs move, so it is read through the
                // row number in the pair.
                return TextLess(cells[a.second], cells[b.second]);
            });
            break;
        }
        case column::Duration:
            order = SortedByNumber(store, ascending, [](const RecordView& r) {
                return LeadingInteger(r.lengthSeconds);
            });
            break;
        case column::Rating:
            order = SortedByNumber(store, ascending, [](const RecordView& r) {
                // stable_sort needs a strict weak ordering, which NaN would break; in descending
                // order these rows come last.
                const float value = DecimalValue(r.ratingAvg);
                // "nan" reads as a number that orders with nothing; it goes first.
                return std::isnan(value) ? -INFINITY : value;
            });
            break;
        case column::DateAdded:
            order = SortedByNumber(store, ascending,
                                   [](const RecordView& r) { return DateSortKey(r.uploadTime); });
            break;
        default:
            order.resize(n);
            for (std::size_t row = 0; row < n; ++row) {
                order[row] = static_cast<std::uint32_t>(row);
            }
            return order;
    }
    std::vector<std::uint32_t> rows(n);
    for (std::size_t row = 0; row < n; ++row) {
        // Needs a second vector, as old places are still being read: rows 7, 3, 9 with order 2, 0,
        // 1 become 9, 7, 3.
        rows[row] = m_rows[order[row]];
    }
    m_rows = std::move(rows);
    return order;
}
