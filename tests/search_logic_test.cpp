// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <clocale>

#include "platform/http.h"
#include "search/api2_backend.h"
#include "search/list_sorting.h"
#include "search/result_rows.h"

TEST(ResultRowsTest, DatesAreUtcMonthDayYear)
{
    struct Case {
        const char* uploadTime;
        const char* date;
    };
    const Case cases[] = {
        {"0", "01/01/1970"},
        {"", "01/01/1970"},
        {"abc", "01/01/1970"},
        {"  1167609600", "01/01/2007"},
        {"1167609599xyz", "12/31/2006"},
        {"+86400", "01/02/1970"},
        {"-1", "00/00/0000"},
        {"-86400", "00/00/0000"},
        {"2147483647", "01/19/2038"},
        {"2147483648", "01/19/2038"},  // past the 32-bit end: still the right day
        {"4102444800", "01/01/2100"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateCell(c.uploadTime), c.date) << c.uploadTime;
    }
    EXPECT_EQ(DurationCell("215", "seconds"), "215 seconds");
    EXPECT_EQ(DurationCell("215", "Sekunden"), "215 Sekunden");
    EXPECT_EQ(DurationCell("", "seconds"), " seconds");
}

TEST(SearchAddressTest, WordsArePercentEncodedAndTheRestIsFixed)
{
    EXPECT_EQ(SearchAddress("127.0.0.1:8408", "KorvanaDemo", "cats"),
              "http://127.0.0.1:8408/api2_rest?method=youtube.videos.list_by_tag"
              "&dev_id=KorvanaDemo&tag=cats&per_page=100");
    EXPECT_EQ(SearchAddress("127.0.0.1:8408", "KorvanaDemo", ""),
              "http://127.0.0.1:8408/api2_rest?method=youtube.videos.list_by_tag"
              "&dev_id=KorvanaDemo&tag=&per_page=100");
    EXPECT_EQ(platform::PercentEncode("a b&c#d=e/ü~_.-"), "a%20b%26c%23d%3De%2F%C3%BC~_.-");
}

TEST(SortKeyTest, EachKindComparesItsOwnWay)
{
    struct Case {
        SortKind kind;
        const char* smaller;
        const char* larger;
    };
    const Case cases[] = {
        {SortKind::Integer, "95 seconds", "215 seconds"},
        {SortKind::Integer, "abc", "1 seconds"},
        {SortKind::Integer, "-5", "0"},
        {SortKind::Integer, " \t7x", "8"},
        {SortKind::Decimal, "4.25", "4.5"},
        {SortKind::Decimal, "", "0.1"},
        {SortKind::Decimal, "1e-3", "0.01"},
        {SortKind::Date, "12/31/2006", "01/01/2007"},
        {SortKind::Date, "01/02/2007", "01/10/2007"},
        {SortKind::Date, "00/00/0000", "01/01/1970"},
        {SortKind::Text, "apple", "Banana"},
        {SortKind::Text, "Zebra",
         "\xc3\x9c"
         "ber"},  // bytes above ASCII sort after it
        {SortKind::Text, "abc", "abcd"},
    };
    for (const Case& c : cases) {
        const SortKey a = MakeSortKey(c.kind, c.smaller);
        const SortKey b = MakeSortKey(c.kind, c.larger);
        EXPECT_TRUE(SortKeyLess(c.kind, a, b)) << c.smaller << " < " << c.larger;
        EXPECT_FALSE(SortKeyLess(c.kind, b, a)) << c.larger << " !< " << c.smaller;
    }
    // Equal under the kind's rule.
    EXPECT_FALSE(SortKeyLess(SortKind::Text, MakeSortKey(SortKind::Text, "ABC"),
                             MakeSortKey(SortKind::Text, "abc")));
    EXPECT_FALSE(SortKeyLess(SortKind::Text, MakeSortKey(SortKind::Text, "abc"),
                             MakeSortKey(SortKind::Text, "ABC")));
    // Only the first 254 characters count.
    EXPECT_FALSE(SortKeyLess(SortKind::Text,
                             MakeSortKey(SortKind::Text, std::string(254, 'a') + "a"),
                             MakeSortKey(SortKind::Text, std::string(254, 'a') + "b")));
    EXPECT_EQ(LeadingInteger("99999999999"), INT32_MAX);
    EXPECT_EQ(LeadingInteger("-99999999999"), INT32_MIN);
    EXPECT_EQ(DateKey("12/31/2006"), "20061231");
}

TEST(SortKeyTest, DecimalsIgnoreTheUsersLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        std::setlocale(LC_NUMERIC, "C.UTF-8");
    }
    EXPECT_FLOAT_EQ(DecimalValue("4.25"), 4.25f);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SortStateTest, ClicksAlternateOnOneColumnAndRestartOnAnother)
{
    SortState state;
    bool ascending = false;
    struct Step {
        int column;
        bool rows;
        bool sorts;
        bool ascending;
    };
    const Step steps[] = {
        {0, true, true, true},    {0, true, true, false}, {0, true, true, true},
        {2, true, true, true},    {0, true, true, true},  {0, false, false, false},
        {0, true, true, false},  // the empty list's click changed nothing
        {3, false, false, false}, {0, true, true, true},
    };
    int i = 0;
    for (const Step& s : steps) {
        ascending = false;
        EXPECT_EQ(state.Click(s.column, s.rows, ascending), s.sorts) << "step " << i;
        if (s.sorts) {
            EXPECT_EQ(ascending, s.ascending) << "step " << i;
        }
        ++i;
    }
}
