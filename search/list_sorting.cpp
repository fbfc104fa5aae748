// SPDX-License-Identifier: MIT
#include "search/list_sorting.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/c_runtime.h"

namespace {

// Turns result-list cells into typed keys and compares them, so that each column sorts as text,
// number or date. MakeSortKey fills only the member that its SortKind uses and SortKeyLess reads
// that same member, so both must be given the same kind. SortState works apart from the keys: it
// remembers the last column clicked and which direction comes next.
constexpr std::size_t kCompared = 254;

std::string LowerAscii(const std::string& cell)
{
    std::string key = cell.substr(0, kCompared);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

}  // namespace

std::int32_t LeadingInteger(std::string_view cell)
{
    const std::string_view head = cell.substr(0, kCompared);
    std::size_t i = 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < head.size() && (head[i] == '+' || head[i] == '-')) {
        negative = head[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < head.size() && head[i] >= '0' && head[i] <= '9'; ++i) {
        // The cap at 2^32 after each digit keeps value * 10 from overflowing, however many digits
        // follow, yet stays outside 32 bits so that the clamp below still saturates: "99999999999"
        // gives 2147483647.
        value = std::min(value * 10 + (head[i] - '0'), 1LL << 32);
    }
    value = negative ? -value : value;
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

float DecimalValue(std::string_view cell)
{
    // The toolkit sets the user's locale, whose decimal separator may be a comma.
    const std::string head(cell.substr(0, kCompared));
    return static_cast<float>(platform::CDecimal(head));
}

std::string DateKey(const std::string& cell)
{
    const std::string head = cell.substr(0, kCompared);
    // With the year first, byte order is date order: "05/16/2018" becomes "20180516" and sorts
    // after "12/31/2017", which becomes "20171231". Cells too short for a part contribute what
    // they have.
    const std::string year = head.size() >= 4 ? head.substr(head.size() - 4) : head;
    const std::string month = head.substr(0, 2);
    const std::string day = head.size() > 3 ? head.substr(3, 2) : std::string();
    return LowerAscii(year + month + day);
}

SortKey MakeSortKey(SortKind kind, const std::string& cell)
{
    SortKey key;
    switch (kind) {
        case SortKind::Text:
            key.text = LowerAscii(cell);
            break;
        case SortKind::Integer:
            key.integer = LeadingInteger(cell);
            break;
        case SortKind::Decimal:
            key.decimal = DecimalValue(cell);
            break;
        case SortKind::Date:
            key.text = DateKey(cell);
            break;
    }
    return key;
}

bool SortKeyLess(SortKind kind, const SortKey& a, const SortKey& b)
{
    switch (kind) {
        case SortKind::Integer:
            return a.integer < b.integer;
        case SortKind::Decimal:
            return a.decimal < b.decimal;
        case SortKind::Text:
        case SortKind::Date:
            break;
    }
    return a.text < b.text;  // std::string compares bytes as unsigned
}

bool SortState::Click(int column, bool listHasRows, bool& ascending)
{
    if (!listHasRows) {
        return false;
    }
    // Three clicks on one column give ascending, descending, ascending; the initial column -1
    // matches no real column.
    ascending = column == m_lastColumn ? m_nextAscending : true;
    m_lastColumn = column;
    m_nextAscending = !ascending;
    return true;
}
