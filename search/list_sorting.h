// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

/// Columns of the result list.
namespace column {
constexpr int Title = 0;
constexpr int Type = 1;
constexpr int Duration = 2;
constexpr int Rating = 3;
constexpr int DateAdded = 4;
constexpr int Id = 5;
constexpr int Count = 6;
}  // namespace column

enum class SortKind { Text, Integer, Decimal, Date };

/// Title, type, duration, rating, date added, id.
inline constexpr std::array<SortKind, 6> kColumnSortKinds = {SortKind::Text,    SortKind::Text,
                                                             SortKind::Integer, SortKind::Decimal,
                                                             SortKind::Date,    SortKind::Text};

/// What a cell is compared by. Only a cell's first 254 characters take part.
struct SortKey {
    std::string text;  ///< Text and Date: bytes, ASCII letters lower-cased
    std::int32_t integer = 0;
    float decimal = 0.0f;
};

SortKey MakeSortKey(SortKind kind, const std::string& cell);
bool SortKeyLess(SortKind kind, const SortKey& a, const SortKey& b);

/// The cell's leading integer: blanks and tabs skipped, a sign, digits up to the first other
/// character; none gives 0. Kept within 32 bits.
std::int32_t LeadingInteger(std::string_view cell);
/// The cell read by the C rules for a floating-point number (always with a decimal point,
/// whatever the user's locale), nothing readable giving 0, rounded to single precision.
float DecimalValue(std::string_view cell);
/// "MM/DD/YYYY" becomes "YYYYMMDD": the last four characters, the first two, the fourth and
/// fifth.
std::string DateKey(const std::string& cell);

/// Which column was sorted last and which way the next click on it goes. A click on another
/// column sorts ascending; clicks on the same column alternate.
class SortState final {
public:
    /// Returns false (and changes nothing) for a list without rows; otherwise the direction
    /// of this click.
    bool Click(int column, bool listHasRows, bool& ascending);
    int LastColumn() const { return m_lastColumn; }
    /// The direction of the last sort.
    bool LastAscending() const { return !m_nextAscending; }

private:
    int m_lastColumn = -1;
    bool m_nextAscending = true;
};
