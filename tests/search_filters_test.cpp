// SPDX-License-Identifier: MIT
// The order, filters and pages of a search as each source is asked for them, what Korvana
// applies itself, and the history of searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/files.h"
#include "search/api2_backend.h"
#include "search/peertube_backend.h"
#include "search/peertube_reply.h"
#include "search/reply_parser.h"
#include "search/search_filters.h"
#include "search/search_history.h"
#include "search/youtube_backend.h"

namespace {

// The values follow the order in which SearchFilters declares its fields, so a reordering there
// must be matched here.
SearchFilters Filters(SearchOrder order, DurationFilter duration = DurationFilter::Any,
                      PublishedFilter published = PublishedFilter::Any)
{
    return {order, duration, published};
}

// Length, upload time and rating are text, as in VideoRecord, so a case can pass an empty or
// malformed value. An empty length or time stands for a video that does not tell it.
VideoRecord Video(const std::string& id, const std::string& length, const std::string& uploaded,
                  const std::string& rating = "3", const std::string& title = "")
{
    VideoRecord record;
    record.id = id;
    record.title = title.empty() ? "Title " + id : title;
    record.lengthSeconds = length;
    record.ratingAvg = rating;
    record.uploadTime = uploaded;
    record.url = "http://x/" + id;
    return record;
}

std::vector<std::string> Ids(const std::vector<VideoRecord>& records)
{
    std::vector<std::string> ids;
    for (const VideoRecord& record : records) {
        ids.push_back(record.id);
    }
    return ids;
}

// 2026-12-14T12:00:00Z
constexpr std::int64_t kNow = 1797249600;

}  // namespace

TEST(SearchRequestTest, EachSourceIsAskedForTheOrderAndFiltersItApplies)
{
    // The source is given below with a closing slash and the words with a space; the address must
    // have a single slash before api and %20 for the space.
    const std::string base = "https://framatube.org/api/v1/search/videos?search=kde%20plasma";
    struct Case {
        SearchFilters filters;
        // An offset, not a page number: 200 with a count of 100 asks for the third hundred. It
        // reaches the PeerTube address alone, as YouTubeFilterCode takes just the filters.
        std::size_t start;
        std::string peertube;  ///< what follows the words
        std::string youtube;   ///< the filter code
    };
    // Lengths are in seconds. Dates are counted back from kNow: one day gives 13 December, 7 days
    // 7 December, 30 days 14 November and 365 days 14 December 2025, each at 12:00. Whole
    // addresses are compared, so the parameters must keep their order: sort, the duration limits,
    // startDate.
    const Case cases[] = {
        // Nothing chosen: the requests as they always were.
        {{}, 0, "&start=0&count=100", ""},
        {{}, 200, "&start=200&count=100", ""},
        // YouTube ignores its codes for the newest and the best liked since 2026: none goes.
        {Filters(SearchOrder::Newest), 0, "&start=0&count=100&sort=-publishedAt", ""},
        {Filters(SearchOrder::MostViewed), 0, "&start=0&count=100&sort=-views", "CAMSAhAB"},
        {Filters(SearchOrder::MostLiked), 0, "&start=0&count=100&sort=-likes", ""},
        // What YouTube cannot order by is left to Korvana: no code, the plain search.
        {Filters(SearchOrder::Shortest), 0, "&start=0&count=100&sort=duration", ""},
        {Filters(SearchOrder::Longest), 0, "&start=0&count=100&sort=-duration", ""},
        {Filters(SearchOrder::Title), 100, "&start=100&count=100&sort=name", ""},
        {Filters(SearchOrder::Relevance, DurationFilter::Short), 0,
         "&start=0&count=100&durationMax=240", "EgQQARgB"},
        {Filters(SearchOrder::Relevance, DurationFilter::Medium), 0,
         "&start=0&count=100&durationMin=240&durationMax=1200", "EgQQARgD"},
        {Filters(SearchOrder::Relevance, DurationFilter::Long), 0,
         "&start=0&count=100&durationMin=1200", "EgQQARgC"},
        {Filters(SearchOrder::Relevance, DurationFilter::Any, PublishedFilter::Today), 0,
         "&start=0&count=100&startDate=2026-12-13T12:00:00Z", "EgQIAhAB"},
        {Filters(SearchOrder::Relevance, DurationFilter::Any, PublishedFilter::ThisWeek), 0,
         "&start=0&count=100&startDate=2026-12-07T12:00:00Z", "EgQIAxAB"},
        {Filters(SearchOrder::Relevance, DurationFilter::Any, PublishedFilter::ThisMonth), 0,
         "&start=0&count=100&startDate=2026-11-14T12:00:00Z", "EgQIBBAB"},
        {Filters(SearchOrder::Relevance, DurationFilter::Any, PublishedFilter::ThisYear), 0,
         "&start=0&count=100&startDate=2025-12-14T12:00:00Z", "EgQIBRAB"},
        {Filters(SearchOrder::Newest, DurationFilter::Long, PublishedFilter::ThisWeek), 100,
         "&start=100&count=100&sort=-publishedAt&durationMin=1200&startDate=2026-12-07T12:00:00Z",
         "EgYIAxABGAI="},
        // A filter YouTube applies goes with an order it leaves to Korvana.
        {Filters(SearchOrder::Title, DurationFilter::Long), 0,
         "&start=0&count=100&sort=name&durationMin=1200", "EgQQARgC"},
    };
    for (const Case& c : cases) {
        // The time is passed in, not read from the clock, or the expected startDate would be wrong
        // on another day.
        EXPECT_EQ(
            PeerTubeSearchAddress("https://framatube.org/", "kde plasma", c.filters, c.start, kNow),
            base + c.peertube)
            << c.peertube;
        EXPECT_EQ(YouTubeFilterCode(c.filters), c.youtube) << c.peertube;
    }
    // The tag search is asked exactly as ever; a later page names its number.
    EXPECT_EQ(SearchAddress("h:1", "K", "a b"),
              "http://h:1/api2_rest?method=youtube.videos.list_by_tag&dev_id=K&tag=a%20b"
              "&per_page=100");
    EXPECT_EQ(SearchAddress("h:1", "K", "a b", 3),
              "http://h:1/api2_rest?method=youtube.videos.list_by_tag&dev_id=K&tag=a%20b"
              "&per_page=100&page=3");
}

// What a backend declares decides what is still done to its results, so it has to agree with what
// its request carries. An ability claimed without a matching parameter would leave the videos
// unsorted or unfiltered, because ApplyOnClient skips what the source is said to do.
TEST(SearchRequestTest, EachSourceDeclaresWhatItDoesItself)
{
    const SearchAbilities tag = Api2Backend("h", "k").Abilities();
    const SearchAbilities peertube = PeerTubeBackend("https://p").Abilities();
    const SearchAbilities youtube = YouTubeBackend("python3", "").Abilities();
    // The cast relies on the orders being numbered from 0 without gaps, with kSearchOrders as
    // their count.
    for (int i = 0; i < kSearchOrders; ++i) {
        const auto order = static_cast<SearchOrder>(i);
        EXPECT_EQ(tag.CanOrder(order), order == SearchOrder::Relevance) << i;
        EXPECT_TRUE(peertube.CanOrder(order)) << i;
        // The expected value comes from YouTubeFilterCode, which ties the declaration to the
        // request: MostViewed has a code and can be ordered by, Newest has none and cannot.
        // Relevance is named apart because its code is empty too.
        EXPECT_EQ(youtube.CanOrder(order),
                  !YouTubeFilterCode(Filters(order)).empty() || order == SearchOrder::Relevance)
            << i;
    }
    EXPECT_FALSE(tag.duration || tag.published);
    EXPECT_TRUE(peertube.duration && peertube.published && youtube.duration && youtube.published);

    // What the order popup offers: the tag search and PeerTube every order as before; YouTube
    // neither the newest nor the best liked, which it no longer gives and its flat search's
    // videos cannot tell. A kept order it cannot give goes as its own.
    using O = SearchOrder;
    const std::vector<O> all = {O::Relevance, O::Newest,  O::MostViewed, O::MostLiked,
                                O::Shortest,  O::Longest, O::Title};
    const auto offered = [&all](const SearchAbilities& source) {
        std::vector<O> orders;
        std::copy_if(all.begin(), all.end(), std::back_inserter(orders),
                     [&source](O order) { return Offers(source, order); });
        return orders;
    };
    EXPECT_EQ(offered(tag), all);
    EXPECT_EQ(offered(peertube), all);
    // Offers is wider than CanOrder: Shortest, Longest and Title have no YouTube code, yet they
    // stay because the received videos can be sorted by length and title.
    EXPECT_EQ(offered(youtube),
              (std::vector<O>{O::Relevance, O::MostViewed, O::Shortest, O::Longest, O::Title}));
    // An order that is not on offer falls back to Relevance. Title is left as it is, although
    // YouTube cannot sort by it, since that sorting is done on the received videos.
    EXPECT_EQ(OrderFor(youtube, O::Newest), O::Relevance);
    EXPECT_EQ(OrderFor(youtube, O::Title), O::Title);
    // YouTube's short videos end at 3 minutes, the others' at 4.
    EXPECT_EQ(BoundsOf(DurationFilter::Short, youtube.shortUpTo).max, 180);
    // Medium starts where Short ends, so shortUpTo moves both limits together: a video of 200
    // seconds is medium at 180 but short at 240.
    EXPECT_EQ(BoundsOf(DurationFilter::Medium, youtube.shortUpTo).min, 180);
    EXPECT_EQ(BoundsOf(DurationFilter::Short, peertube.shortUpTo).max, 240);
}

TEST(ClientFilterTest, WhatTheSourceLeavesIsAppliedToWhatArrives)
{
    const SearchAbilities none;
    SearchAbilities filtersItself;
    filtersItself.duration = filtersItself.published = true;
    const std::string day = std::to_string(24 * 60 * 60);
    struct Case {
        VideoRecord video;
        SearchFilters filters;
        bool kept;
    };
    // Upload times are seconds since 1970 as text: ago(86399) lies one second inside the day
    // before kNow, ago(86401) one second outside it.
    const auto ago = [](std::int64_t seconds) { return std::to_string(kNow - seconds); };
    // The limits count as inside: 240 passes Short, and 1200 passes both Medium and Long. "12 min"
    // is refused as a whole, not read as 12. Where two filters are set both must hold: the last
    // row is recent enough but fails on its 5 seconds.
    const Case cases[] = {
        {Video("a", "239", ago(0)), Filters(SearchOrder::Relevance, DurationFilter::Short), true},
        {Video("a", "240", ago(0)), Filters(SearchOrder::Relevance, DurationFilter::Short), true},
        {Video("a", "241", ago(0)), Filters(SearchOrder::Relevance, DurationFilter::Short), false},
        {Video("a", "239", ago(0)), Filters(SearchOrder::Relevance, DurationFilter::Medium), false},
        {Video("a", "1200", ago(0)), Filters(SearchOrder::Relevance, DurationFilter::Medium), true},
        {Video("a", "1199", ago(0)), Filters(SearchOrder::Relevance, DurationFilter::Long), false},
        {Video("a", "1200", ago(0)), Filters(SearchOrder::Relevance, DurationFilter::Long), true},
        // What a video does not tell cannot pass a filter that asks for it.
        {Video("a", "", ago(0)), Filters(SearchOrder::Relevance, DurationFilter::Long), false},
        {Video("a", "12 min", ago(0)), Filters(SearchOrder::Relevance, DurationFilter::Long),
         false},
        {Video("a", "", ""), Filters(SearchOrder::Newest), true},
        {Video("a", "5", ago(86399)),
         Filters(SearchOrder::Relevance, DurationFilter::Any, PublishedFilter::Today), true},
        {Video("a", "5", ago(86401)),
         Filters(SearchOrder::Relevance, DurationFilter::Any, PublishedFilter::Today), false},
        {Video("a", "5", ago(6 * 86400)),
         Filters(SearchOrder::Relevance, DurationFilter::Any, PublishedFilter::ThisWeek), true},
        {Video("a", "5", ago(31 * 86400)),
         Filters(SearchOrder::Relevance, DurationFilter::Any, PublishedFilter::ThisMonth), false},
        {Video("a", "5", ago(300 * 86400)),
         Filters(SearchOrder::Relevance, DurationFilter::Any, PublishedFilter::ThisYear), true},
        {Video("a", "5", ""),
         Filters(SearchOrder::Relevance, DurationFilter::Any, PublishedFilter::ThisYear), false},
        {Video("a", "5", ago(0)),
         Filters(SearchOrder::Relevance, DurationFilter::Long, PublishedFilter::Today), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PassesOnClient(ViewOf(c.video), c.filters, none, kNow), c.kept)
            << c.video.lengthSeconds << " " << c.video.uploadTime << " "
            << WordOf(c.filters.duration) << " " << WordOf(c.filters.published);
        // A source that filtered already is taken at its word.
        EXPECT_TRUE(PassesOnClient(ViewOf(c.video), c.filters, filtersItself, kNow));
    }
    // A date ahead of now passes no date filter, whoever applied it; a day's slack for clocks.
    struct Ahead {
        std::int64_t seconds;
        PublishedFilter published;
        bool kept;
    };
    // One day ahead is the last moment accepted: 86400 passes and 86401 does not, even under
    // ThisYear. With Any no date is looked at.
    const Ahead ahead[] = {
        {86400, PublishedFilter::Today, true},
        {86401, PublishedFilter::Today, false},
        {86401, PublishedFilter::ThisYear, false},
        {2145916800 - kNow, PublishedFilter::ThisYear, false},  // 2038
        {2145916800 - kNow, PublishedFilter::Any, true},
    };
    for (const Ahead& a : ahead) {
        const VideoRecord video = Video("a", "5", std::to_string(kNow + a.seconds));
        const SearchFilters filters =
            Filters(SearchOrder::Relevance, DurationFilter::Any, a.published);
        EXPECT_EQ(PassesOnClient(ViewOf(video), filters, none, kNow), a.kept) << a.seconds;
        EXPECT_EQ(PassesOnClient(ViewOf(video), filters, filtersItself, kNow), a.kept) << a.seconds;
        std::vector<VideoRecord> received = {video};
        // ApplyOnClient must reach the same verdict on a list as PassesOnClient does on one video,
        // removing what is refused in place.
        ApplyOnClient(received, filters, filtersItself, kNow);
        EXPECT_EQ(received.size(), a.kept ? 1U : 0U) << a.seconds;
    }
}

TEST(ClientFilterTest, TheOrderASourceCannotGiveIsMadeOfTheVideosReceived)
{
    // The gaps serve the sorts: b has neither length nor rating, c has no date, and c and d share
    // 60 seconds to make a tie.
    const std::vector<VideoRecord> received = {
        Video("a", "300", "100", "4.5", "banana"), Video("b", "", "300", "", "Apple"),
        Video("c", "60", "", "2", "cherry"), Video("d", "60", "200", "5", "apple pie")};
    struct Case {
        SearchOrder order;
        std::vector<std::string> ids;
    };
    // A missing value goes last whichever way the sort runs: b, without a length, ends both
    // Shortest and Longest, so one is not simply the other reversed. By rating the videos run 5,
    // 4.5, 2, none, which is d, a, c, b.
    const Case cases[] = {
        {SearchOrder::Relevance, {"a", "b", "c", "d"}},
        {SearchOrder::MostViewed, {"a", "b", "c", "d"}},  // nobody tells views
        {SearchOrder::Newest, {"b", "d", "a", "c"}},      // no date: last
        {SearchOrder::MostLiked, {"d", "a", "c", "b"}},
        {SearchOrder::Shortest, {"c", "d", "a", "b"}},  // equal ones keep their order
        {SearchOrder::Longest, {"a", "c", "d", "b"}},
        {SearchOrder::Title, {"b", "d", "a", "c"}},  // letter case does not count
    };
    for (const Case& c : cases) {
        std::vector<VideoRecord> records = received;
        ApplyOnClient(records, Filters(c.order), SearchAbilities{}, kNow);
        EXPECT_EQ(Ids(records), c.ids) << WordOf(c.order);
        // A fresh copy is needed because the call above has already reordered the records.
        records = received;
        ApplyOnClient(records, Filters(c.order), PeerTubeBackend("https://p").Abilities(), kNow);
        EXPECT_EQ(Ids(records), Ids(received)) << "the source ordered already";
    }
    std::vector<VideoRecord> records = received;
    // Filter and order together: a is out at 300 seconds and b because it tells no length. The tie
    // between c and d keeps them as they came.
    ApplyOnClient(records, Filters(SearchOrder::Longest, DurationFilter::Short), {}, kNow);
    EXPECT_EQ(Ids(records), (std::vector<std::string>{"c", "d"}));
}

// Each value must come back from its own word, which also means that no two values of one kind can
// share a word: one of them would read back wrong.
TEST(SearchFilterWordsTest, TheKeptWordsReadBackAndUnknownOnesAreRefused)
{
    for (int i = 0; i < kSearchOrders; ++i) {
        EXPECT_EQ(ParseOrder(WordOf(static_cast<SearchOrder>(i))), static_cast<SearchOrder>(i));
    }
    for (int i = 0; i < kDurationFilters; ++i) {
        EXPECT_EQ(ParseDuration(WordOf(static_cast<DurationFilter>(i))),
                  static_cast<DurationFilter>(i));
    }
    for (int i = 0; i < kPublishedFilters; ++i) {
        EXPECT_EQ(ParsePublished(WordOf(static_cast<PublishedFilter>(i))),
                  static_cast<PublishedFilter>(i));
    }
    // Matching is exact: a capital letter, an empty text or a blank at the end gives nullopt
    // instead of a default, which leaves the fallback to the caller.
    EXPECT_EQ(ParseOrder("Newest"), std::nullopt);
    EXPECT_EQ(ParseDuration(""), std::nullopt);
    EXPECT_EQ(ParsePublished("week "), std::nullopt);
    EXPECT_FALSE(SearchFilters{}.Chosen());
    EXPECT_TRUE(Filters(SearchOrder::Relevance, DurationFilter::Long).Chosen());
}

// Both readers use -1 for a total that is missing or unusable, which keeps it apart from a real 0.
TEST(SearchTotalTest, TheTagSearchAndPeerTubeTellHowManyMatch)
{
    const auto total = [](const std::string& listStart) {
        return InspectReply("<ut_response status=\"ok\"><video_list>" + listStart +
                            "<video><id>a</id></video></video_list></ut_response>")
            .total;
    };
    EXPECT_EQ(total("<total>1860</total>"), 1860);
    EXPECT_EQ(total("<total> 12\n</total>"), 12);
    EXPECT_EQ(total(""), -1);
    EXPECT_EQ(total("<total>-3</total>"), -1);
    EXPECT_EQ(total("<total>12a</total>"), -1);
    // Twenty digits do not fit a signed 64-bit number, whose largest value has nineteen. Such a
    // total must come out as unknown, not wrapped or cut.
    EXPECT_EQ(total("<total>99999999999999999999</total>"), -1);
    EXPECT_EQ(InspectReply("<r><total>5</total></r>").total, -1);  // not in a list

    std::int64_t count = 0;
    ASSERT_TRUE(ParsePeerTubeVideos(R"({"total":250,"data":[]})", "https://p", &count));
    EXPECT_EQ(count, 250);
    // A total that is not a number does not fail the reply. As count still holds 250 from the call
    // above, the -1 shows that the old value is overwritten.
    ASSERT_TRUE(ParsePeerTubeVideos(R"({"total":"many","data":[]})", "https://p", &count));
    EXPECT_EQ(count, -1);
}

TEST(SearchTextsTest, DatesAndCounts)
{
    EXPECT_EQ(Iso8601FromEpoch(0), "1970-01-01T00:00:00Z");
    // 2000 is a leap year although it divides by 100, so this day tests the exception for years
    // that divide by 400.
    EXPECT_EQ(Iso8601FromEpoch(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(Iso8601FromEpoch(kNow - 1), "2026-12-14T11:59:59Z");
    EXPECT_EQ(CountText(0, false), "0");
    EXPECT_EQ(CountText(999, false), "999");
    // The flag picks the mark between groups of three digits: a point when true, a comma when
    // false. Groups count from the right, so 1860 splits into 1 and 860, while 100000 is two full
    // groups and must not start with a mark.
    EXPECT_EQ(CountText(1860, false), "1,860");
    EXPECT_EQ(CountText(1860, true), "1.860");
    EXPECT_EQ(CountText(100000, false), "100,000");
    EXPECT_EQ(CountText(1234567, true), "1.234.567");
}

TEST(SearchHistoryTest, TheLastFiftyNewestFirstEachOnce)
{
    SearchHistory history;
    // Sixty entries overrun the limit by ten: words 0 to words 9 fall off the end, leaving 59 down
    // to 10.
    for (int i = 0; i < 60; ++i) {
        history.Add("words " + std::to_string(i));
    }
    ASSERT_EQ(history.Entries().size(), SearchHistory::kKept);
    EXPECT_EQ(history.Entries().front(), "words 59");
    EXPECT_EQ(history.Entries().back(), "words 10");
    history.Add("words 30");  // moves up, not in twice
    EXPECT_EQ(history.Entries().front(), "words 30");
    EXPECT_EQ(history.Entries().size(), SearchHistory::kKept);
    history.Add("");
    history.Add(" \t");
    EXPECT_EQ(history.Entries().front(), "words 30");
    // The text form has one entry to a line, so a line break kept inside an entry would come back
    // from FromText as two.
    history.Add("two\nlines");
    EXPECT_EQ(history.Entries().front(), "two lines");

    const SearchHistory read = SearchHistory::FromText(history.ToText());
    EXPECT_EQ(read.Entries(), history.Entries());
    // Reading tidies the text: the carriage return is cut off, the empty line skipped and the
    // second a dropped, so a word keeps its first, newest place.
    EXPECT_EQ(SearchHistory::FromText("a\r\n\nb\na\n").Entries(),
              (std::vector<std::string>{"a", "b"}));
}

TEST(SearchHistoryTest, KeptInAFileAndCleared)
{
    const std::string folder = platform::MakePrivateFolder(platform::TempFolder());
    ASSERT_FALSE(folder.empty());
    // The name is joined on without a slash, so it relies on the folder's path ending in one. The
    // korvana folder is not there yet; Save has to make it.
    const std::string path = folder + "korvana/search-history";
    EXPECT_TRUE(SearchHistory::Load(path).Entries().empty());  // none yet
    SearchHistory history;
    history.Add("kde");
    history.Add("fsf & gnu");
    ASSERT_TRUE(history.Save(path));
    EXPECT_EQ(SearchHistory::Load(path).Entries(), (std::vector<std::string>{"fsf & gnu", "kde"}));
    history.Clear();
    // An empty history must still be written, or the cleared searches would be back at the next
    // Load.
    ASSERT_TRUE(history.Save(path));
    EXPECT_TRUE(SearchHistory::Load(path).Entries().empty());
    // A file that is not one (a folder in its place) reads as none and is not written over.
    EXPECT_FALSE(history.Save(folder + "korvana"));
    platform::RemoveTree(folder);
}
