// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <clocale>

#include "platform/http.h"
#include "search/api2_backend.h"
#include "search/list_sorting.h"
#include "search/result_rows.h"
#include "search/search_session.h"

// Checks the search logic that needs neither a window nor a running service: cell texts, the
// request address, sort keys, the sort state and the following of pages. The larger tests are
// tables, in which a local struct pairs an input with its expected result and a loop runs each row
// through the function. In the sort state and paging tables the rows build on one another, because
// one state object lives through the sequence, so their order matters there. In the other tables a
// row stands alone and can be moved or added freely.
TEST(ResultRowsTest, DatesAreUtcMonthDayYear)
{
    struct Case {
        const char* uploadTime;
        const char* date;
    };
    // Leading blanks and a plus sign are skipped and reading stops at the first character that is
    // no digit, so "1167609599xyz" counts as 1167609599, one second before 2007 in UTC. Text
    // without a number counts as 0 and gives the first day of 1970, while a negative time gives
    // the all-zero date.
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
    // The number's text is not parsed: it is joined to the caller's unit by one space, which is
    // there even when the number is empty.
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
    // Letters and ~ _ . - stay as they are, and the two UTF-8 bytes of ü are encoded one by one. A
    // bare & or # in the words would end the tag parameter early.
    EXPECT_EQ(platform::PercentEncode("a b&c#d=e/ü~_.-"), "a%20b%26c%23d%3De%2F%C3%BC~_.-");
}

TEST(SortKeyTest, EachKindComparesItsOwnWay)
{
    struct Case {
        SortKind kind;
        const char* smaller;
        const char* larger;
    };
    // Integers compare by their leading number, so 95 comes before 215 although its text would
    // sort later, and "abc" counts as 0. The literal with the Ü is split in two because b and e
    // are hex digits and would otherwise be read as part of the escape before them.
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
        // Asked in both directions, since two keys that compare equal would pass the second check
        // and fail only this one.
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
    // Numbers beyond 32 bits stop at the nearest limit; wrapping round would put a huge value
    // among the small ones.
    EXPECT_EQ(LeadingInteger("99999999999"), INT32_MAX);
    EXPECT_EQ(LeadingInteger("-99999999999"), INT32_MIN);
    // With the year first, plain text order is date order: 20061231 comes before 20070101.
    EXPECT_EQ(DateKey("12/31/2006"), "20061231");
}

TEST(SortKeyTest, DecimalsIgnoreTheUsersLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The text setlocale returns may be overwritten by its next call, so the name is copied before
    // the locale changes.
    const std::string saved = old ? old : "C";
    // German writes a decimal comma, so a parser that follows the locale would stop at the point
    // and read 4. Where that locale is not installed setlocale returns null, and the check runs
    // under C.UTF-8.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        std::setlocale(LC_NUMERIC, "C.UTF-8");
    }
    EXPECT_FLOAT_EQ(DecimalValue("4.25"), 4.25f);
    // The locale belongs to the whole process and is put back for later tests. The check above is
    // an EXPECT, so this line runs after a failure too.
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
    // Column 0 goes up, down, up; after column 2 it starts ascending again, where continuing its
    // old alternation would have given descending.
    const Step steps[] = {
        {0, true, true, true},    {0, true, true, false}, {0, true, true, true},
        {2, true, true, true},    {0, true, true, true},  {0, false, false, false},
        {0, true, true, false},  // the empty list's click changed nothing
        {3, false, false, false}, {0, true, true, true},
    };
    int i = 0;
    for (const Step& s : steps) {
        // Reset for each step, so that an expected true can only come from this click.
        ascending = false;
        EXPECT_EQ(state.Click(s.column, s.rows, ascending), s.sorts) << "step " << i;
        if (s.sorts) {
            EXPECT_EQ(ascending, s.ascending) << "step " << i;
        }
        ++i;
    }
}

TEST(SearchPagingRule, PageSequencesEndThePagingOnlyOnAPageWithNothingNew)
{
    // One page of a search: further or new, the ids it brought, how many passed Korvana's
    // filters, the total and "more" the source said, whether it failed; then what the paging
    // and the tally must say after it.
    struct Page {
        bool further;
        std::vector<std::string> ids;
        std::size_t kept;
        std::int64_t total;
        bool more;
        bool failed;
        // expected
        bool active;
        bool moreAfter;
        // Not the opposite of moreAfter: the page with "d" brings a new video and is the source's
        // last, so both are false.
        bool nothingFurther;
        int pageAfter;
        std::int64_t totalAfter;
        std::size_t shownAfter;
        bool listedBefore = false;  ///< the list had this page's rows from another search
    };
    // A total of -1 means the source gave none, and a later page without one keeps the total
    // already known, as the 5 in the retry sequence.
    const struct {
        const char* name;
        std::vector<Page> pages;
    } sequences[] = {
        {"a source that ignores the page number sends its first page again",
         {{false, {"a", "b"}, 2, 4, true, false, true, true, false, 1, 4, 2},
          {true, {"a", "b"}, 2, 4, true, false, true, false, true, 2, 4, 4}}},
        {"an empty further page ends it",
         {{false, {"a"}, 1, -1, true, false, true, true, false, 1, -1, 1},
          {true, {}, 0, -1, false, false, true, false, true, 2, -1, 1}}},
        {"rows an earlier search listed still page on (the list already had them)",
         {{false, {"a", "b"}, 2, 9, true, false, true, true, false, 1, 9, 2},
          {false, {"a", "b"}, 2, 9, true, false, true, true, false, 1, 9, 2},
          {true, {"x", "y"}, 2, 9, true, false, true, true, false, 2, 9, 4, true}}},
        {"a further page that failed may be asked again",
         {{false, {"a"}, 1, 5, true, false, true, true, false, 1, 5, 1},
          {true, {}, 0, -1, false, true, true, true, false, 1, 5, 1},
          {true, {"b"}, 1, -1, false, false, true, false, false, 2, 5, 2}}},
        {"a failed new search leaves nothing to follow",
         {{false, {"a"}, 1, 5, true, false, true, true, false, 1, 5, 1},
          {false, {}, 0, -1, false, true, false, false, false, 0, -1, 0}}},
        {"a source without a total pages while it says more; filtered videos still count as new",
         {{false, {"a", "b"}, 0, -1, true, false, true, true, false, 1, -1, 0},
          {true, {"c"}, 1, -1, true, false, true, true, false, 2, -1, 1},
          {true, {"d"}, 1, -1, false, false, true, false, false, 3, -1, 2}}},
    };
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        SearchPaging paging;
        int step = 0;
        for (const Page& page : sequence.pages) {
            SCOPED_TRACE(++step);
            SearchPaging asked;
            asked.source = "api2";
            asked.words = "kde";
            asked.filters.duration = DurationFilter::Short;
            // A failed further page leaves paging.page at 1, so the retry asks for page 2 once
            // more.
            asked.page = page.further ? paging.page + 1 : 1;
            SearchOutcome outcome;
            outcome.receivedIds = page.ids;
            outcome.received = page.ids.size();
            // Default records will do, as only their number counts here. The ids from before
            // filtering travel apart from them, which lets a page with nothing kept still count as
            // new.
            outcome.records.resize(page.kept);
            outcome.total = page.total;
            outcome.more = page.more;
            if (page.failed) {
                outcome.error.failure = SearchFailure::TimedOut;
            }
            // The fifth argument is how many rows the list gained. It is 0 for rows listed before,
            // yet shown still grows by the kept videos, from 2 to 4 in that sequence.
            const SearchTally tally = FollowPage(paging, asked, page.further, outcome,
                                                 page.listedBefore ? 0 : page.kept, 10);
            EXPECT_EQ(paging.active, page.active);
            EXPECT_EQ(paging.more, page.moreAfter);
            EXPECT_EQ(tally.nothingFurther, page.nothingFurther);
            EXPECT_EQ(paging.page, page.pageAfter);
            EXPECT_EQ(paging.total, page.totalAfter);
            EXPECT_EQ(paging.shown, page.shownAfter);
            EXPECT_EQ(tally.filters, asked.filters);
            if (!page.failed) {
                EXPECT_EQ(tally.total, page.totalAfter);
                EXPECT_EQ(tally.further, page.further);
                EXPECT_EQ(paging.words, "kde");
            }
        }
    }
}
