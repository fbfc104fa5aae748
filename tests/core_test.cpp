// SPDX-License-Identifier: MIT
// The core without any window: search back-ends, the result list's order, and the proof that
// no widget library comes along.
#include <gtest/gtest.h>

#include <future>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/http.h"
#include "platform/settings.h"
#include "search/api2_backend.h"
#include "search/list_sorting.h"
#include "search/result_list.h"
#include "search/result_rows.h"
#include "search/search_job.h"
#include "tests/local_service.h"

namespace {

// Feeds the result list, the cell formatters, the Api2 back-end, the search job and the HTTP
// client with known input and checks what comes out. Records go into a RecordStore, and a
// ResultList keeps its rows as indexes into that store, so sorting moves rows and not records.
// BackendTest gives each of its tests a scratch folder with a catalogue, which a LocalService then
// serves on a host the test asks it for. Failures are read from the returned outcome or result,
// and the timed tests compare a steady clock with a limit.
TEST(CoreTest, NoWidgetOrGuiLibraryIsLoaded)
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    // This has to hold first: an unreadable or empty maps file would let both of the checks below
    // pass.
    ASSERT_NE(text.str().find("libQt6Core"), std::string::npos) << "the probe reads the maps";
    EXPECT_EQ(text.str().find("libQt6Widgets"), std::string::npos);
    EXPECT_EQ(text.str().find("libQt6Gui"), std::string::npos);
}

// One table over the five kinds: each column orders the rows its own way, both directions, and
// rows that compare equal keep their order.
TEST(ResultListTest, EachColumnSortsByItsKindBothWays)
{
    RecordStore store;
    // id, title, seconds, rating, upload time (2007-01-01, 2006-12-31, 1970, 2007-01-01)
    store.Append({"c", "beta", "95", "4.5", "1167609600", "", "", ""});
    store.Append({"a", "Alpha", "215", "10", "1167523200", "", "", ""});
    store.Append({"d", "alpha", "abc", "-1", "0", "", "", ""});
    store.Append({"b", "Gamma", "7", "nan", "1167609600", "", "", ""});
    ResultList list;
    ASSERT_EQ(list.AddRows(store, 0), 4u);

    // Each id is one letter, so the joined string is the row order, read afresh from the list at
    // every call.
    const auto ids = [&] {
        std::string out;
        for (std::size_t row = 0; row < list.Size(); ++row) {
            out += store.Id(list.RecordIndex(row));
        }
        return out;
    };
    struct Case {
        int column;
        bool ascending;
        const char* order;
    };
    // The cases run one after another on the same list, so each starts from the order the last one
    // left. Title descending gives "bcad" and not "bcda": a and d compare equal and keep their
    // places instead of being reversed. Moving or adding a case can therefore change the order
    // expected of later ones.
    const Case cases[] = {
        {column::Title, true, "adcb"},  // "Alpha" and "alpha" are equal: first come first
        {column::Title, false, "bcad"},
        {column::Duration, true, "dbca"},  // "abc" reads as 0
        {column::Duration, false, "acbd"},
        {column::Rating, true, "bdca"},  // "nan" goes first
        {column::Rating, false, "acdb"},
        {column::DateAdded, true, "dacb"},  // 1970, then 2006-12-31, then two 2007-01-01
        {column::DateAdded, false, "cbad"},
        {column::Id, true, "abcd"},
        {column::Type, true, "abcd"},  // one text in every row: nothing moves
    };
    for (const Case& c : cases) {
        const std::string before = ids();
        const std::vector<std::uint32_t> order = list.Sort(store, c.column, c.ascending);
        EXPECT_EQ(ids(), c.order) << "column " << c.column << (c.ascending ? " up" : " down");
        // The permutation tells where each row came from.
        ASSERT_EQ(order.size(), before.size());
        // order[row] is the row's place before the sort. The first case turns "cadb" into "adcb",
        // so its permutation is 1, 2, 0, 3.
        for (std::size_t row = 0; row < order.size(); ++row) {
            EXPECT_EQ(ids()[row], before[order[row]]);
        }
    }
}

TEST(ResultListTest, NewIdsGetRowsOncePerSearchAndClearingForgetsThem)
{
    RecordStore store;
    store.Append({"x", "X", "", "", "", "", "", ""});
    store.Append({"x", "X again", "", "", "", "", "", ""});
    ResultList list;
    EXPECT_EQ(list.AddRows(store, 0), 2u);  // twice in one reply: two rows
    store.Append({"x", "X later", "", "", "", "", "", ""});
    store.Append({"y", "Y", "", "", "", "", "", ""});
    // Reading starts at record 2. The id "x" already has rows from the earlier call, so only "y"
    // gets one, as row 2.
    EXPECT_EQ(list.AddRows(store, 2), 1u);
    EXPECT_EQ(store.Id(list.RecordIndex(2)), "y");
    list.Clear();
    EXPECT_TRUE(list.Empty());
    // All four records get rows, the three with id "x" among them, since ids are held only against
    // those of earlier calls.
    EXPECT_EQ(list.AddRows(store, 0), 4u);
}

TEST(ResultRowsTest, GermanCellsWriteTheSameDayAndNumberTheGermanWay)
{
    // 1167523200 is midnight UTC at the start of that day, so a time zone west of Greenwich or a
    // second lost would show the 30th.
    EXPECT_EQ(GermanDateCell("1167523200"), "31.12.2006");
    EXPECT_EQ(DateCell("1167523200"), "12/31/2006");
    // Only a number with digits on both sides of a single point gets a comma; the other texts come
    // back as they were given.
    for (const auto& [given, german] :
         std::vector<std::pair<std::string, std::string>>{{"4.75", "4,75"},
                                                          {"5", "5"},
                                                          {"-1.5", "-1,5"},
                                                          {"nan", "nan"},
                                                          {"1.2.3", "1.2.3"},
                                                          {"", ""},
                                                          {".5", ".5"},
                                                          {"4.", "4."}}) {
        EXPECT_EQ(GermanDecimal(given), german) << given;
    }
}

TEST(ResultRowsTest, DateSortKeyOrdersAsTheDateCellsKeyDoes)
{
    // 253402300799 is the last second of the year 9999 and the next value needs a five-digit year;
    // 951782400 is 29 February 2000. The others try zero, a negative time, the largest 64-bit
    // number, no number at all and a leading space.
    for (const char* time : {"0", "-5", "1167609600", "253402300799", "253402300800",
                             "9223372036854775807", "abc", " 86399", "951782400"}) {
        const std::string cell = DateCell(time);
        const std::string key = DateKey(cell);
        // The key computed straight from the time must equal the one read back from the cell's
        // text, or sorting by it would disagree with the dates shown.
        EXPECT_EQ(DateSortKey(time), std::stoul(key)) << time << " " << cell;
    }
}

class BackendTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = platform::MakePrivateFolder("/tmp");
        WriteCatalog(m_dir, 3, 3);
    }
    void TearDown() override { platform::RemoveTree(m_dir); }

    // The flag is a constant false, so these searches end only by a reply or a failure. The
    // catalogue written in SetUp answers "many" with three records.
    SearchOutcome Search(const std::string& host, const std::string& key = "KorvanaDemo")
    {
        const std::atomic<bool> cancel{false};
        return Api2Backend(host, key).Search({"many", m_dir}, cancel);
    }
    std::string Reply(const std::string& name, const std::string& body) const
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a service is given its path.
        std::ofstream(m_dir + name, std::ios::binary) << body;
        return m_dir + name;
    }

    std::string m_dir;
};

TEST_F(BackendTest, EveryFailureComesBackWithItsReason)
{
    LocalService service({"--catalog", m_dir});
    const SearchOutcome good = Search(service.host());
    EXPECT_FALSE(good.error.Failed()) << DescribeSearchError(good.error);
    EXPECT_EQ(good.records.size(), 3u);
    // The reply's scratch file must be gone once the search has returned.
    EXPECT_FALSE(platform::PathExists(m_dir + "search.xml"));

    const SearchOutcome wrongKey = Search(service.host(), "WrongKey");
    EXPECT_EQ(wrongKey.error.failure, SearchFailure::ServiceError);
    EXPECT_EQ(wrongKey.error.detail, "Bad or unknown dev_id specified.");

    LocalService page({"--reply-file", Reply("page.html", "<html><body>Hi")});
    EXPECT_EQ(Search(page.host()).error.failure, SearchFailure::NotAResult);
    LocalService text({"--reply-file", Reply("text.txt", "Service unavailable")});
    EXPECT_EQ(Search(text.host()).error.failure, SearchFailure::NotAResult);

    const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
    const SearchOutcome refused = Search(closed);
    EXPECT_EQ(refused.error.failure, SearchFailure::Refused);
    // The host is reported with its port, just as it was given to the back-end.
    EXPECT_EQ(refused.error.host, closed);
    EXPECT_TRUE(refused.records.empty());

    // A scratch folder that cannot take search.xml (TMPDIR gone or full) is no empty result.
    const std::atomic<bool> cancel{false};
    // The service is the one that answered well above, so only the missing folder can make this
    // search fail.
    const SearchOutcome unwritable =
        Api2Backend(service.host(), "KorvanaDemo").Search({"many", m_dir + "gone/"}, cancel);
    EXPECT_EQ(unwritable.error.failure, SearchFailure::Broken);
    // rfind with position 0 matches at the start only: the detail must begin with this text, and
    // whatever follows it is left open.
    EXPECT_EQ(
        unwritable.error.detail.rfind("search.xml could not be written in " + m_dir + "gone/", 0),
        0u)
        << unwritable.error.detail;
}

TEST(SearchJobTest, AServiceSendingMoreThanAskedIsTakenOnlyAsFarAsAsked)
{
    // This back-end ignores both the request and the cancel flag, so the cut to kVideosAsked has
    // to come from RunSearchJob itself.
    class Flood final : public SearchBackend {
    public:
        std::string Name() const override { return "flood"; }
        SearchOutcome Search(const SearchRequest&, const std::atomic<bool>&) const override
        {
            SearchOutcome outcome;
            outcome.records.resize(100000, VideoRecord{"x", "X", "", "", "", "", "", ""});
            return outcome;
        }
    };
    const std::atomic<bool> cancel{false};
    EXPECT_EQ(RunSearchJob(std::make_shared<Flood>(), {"x", "/tmp/"}, cancel).records.size(),
              kVideosAsked);
}

// A reply that trickles in is cut off as stalled, and one that keeps coming stops at the
// deadline; neither holds a search for long.
TEST_F(BackendTest, AReplyThatTricklesOrNeverEndsIsCutOff)
{
    // 40000 bytes last over two minutes at 300 bytes a second and 8 seconds at 5000. Against the
    // default floor of 1024 bytes a second the first is too slow and the second is not, so each
    // run meets a different limit.
    const std::string body = Reply("long.txt", std::string(40000, 'x'));
    const auto fetch = [](const LocalService& service, const platform::HttpLimits& limits) {
        const auto start = std::chrono::steady_clock::now();
        const platform::HttpResult result = platform::HttpFetch(
            "http://" + service.host() + "/api2_rest",
            [](const char*, std::size_t) { return true; }, limits);
        return std::make_pair(result.failure, std::chrono::steady_clock::now() - start);
    };
    platform::HttpLimits limits;
    limits.lowSpeedSeconds = 2;  // 30 s in use; the rule is the same
    LocalService trickle({"--reply-file", body, "--rate", "300"});
    auto [failure, took] = fetch(trickle, limits);
    EXPECT_EQ(failure, platform::HttpFailure::TimedOut);
    EXPECT_LT(took, std::chrono::seconds(8));

    // The two-second low-speed rule still stands in this object, but 5000 bytes a second never
    // falls under its floor: only the deadline can end this transfer.
    limits.deadlineSeconds = 2;
    LocalService steady({"--reply-file", body, "--rate", "5000"});  // fast enough, but 8 s long
    std::tie(failure, took) = fetch(steady, limits);
    EXPECT_EQ(failure, platform::HttpFailure::TimedOut);
    EXPECT_LT(took, std::chrono::seconds(5));

    // The limits in use for a search.
    const platform::HttpLimits defaults;
    // The runs above shorten the limits, so the values that apply by default are pinned here.
    EXPECT_EQ(defaults.lowSpeedBytesPerSecond, 1024);
    EXPECT_EQ(defaults.lowSpeedSeconds, 30);
}

TEST_F(BackendTest, ACancelledJobEndsSoonAndSaysSo)
{
    LocalService slow({"--catalog", m_dir, "--delay", "10"});
    Settings settings;
    settings.apiHost = slow.host();
    std::atomic<bool> cancel{false};
    // The lambda holds references to settings and cancel, which are declared before the future:
    // the future is destroyed first, and its destructor waits for the job.
    auto job = std::async(std::launch::async, [&] {
        return RunSearchJob(MakeSearchBackend("api2", settings), {"many", m_dir}, cancel);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Still running after 200 ms, so the cancel below meets a search under way and not one already
    // over.
    EXPECT_EQ(job.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    const auto start = std::chrono::steady_clock::now();
    cancel.store(true);
    const SearchOutcome outcome = job.get();
    // The service holds its answer back for 10 seconds; an end within 5 cannot come from the
    // reply.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(outcome.error.failure, SearchFailure::Cancelled);
    EXPECT_TRUE(outcome.records.empty());
    // An unknown source yields a null back-end, not an error, so a caller has to check for it.
    EXPECT_EQ(MakeSearchBackend("no-such-source", settings), nullptr);
}

}  // namespace

namespace {

TEST(AddressTest, OnlyPublicAddressesAreOutThere)
{
    struct Case {
        const char* host;
        bool local;
    };
    const Case cases[] = {
        {"127.0.0.1:8408", true},     {"localhost", true},
        {"a.localhost:80", true},     {"10.1.2.3", true},
        {"172.16.0.1", true},         {"172.32.0.1", false},
        {"192.168.1.1:443", true},    {"169.254.169.254", true},
        {"100.64.0.1", true},         {"0.0.0.0", true},
        {"224.0.0.1", true},          {"[::1]:8080", true},
        {"[fe80::1]", true},          {"[fd00::5]", true},
        {"[::ffff:127.0.0.1]", true}, {"[::]", true},
        {"93.184.216.34", false},     {"[2001:db8::1]:443", false},
        {"framatube.org", false},     {"sepiasearch.org:443", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::IsLocalHost(c.host), c.local) << c.host;
    }
    Settings settings;
    EXPECT_TRUE(SourceIsLocal("api2", settings));  // the demo service on loopback
    EXPECT_TRUE(SourceIsLocal("peertube:http://127.0.0.1:9000", settings));
    EXPECT_FALSE(SourceIsLocal("peertube:https://framatube.org", settings));
    EXPECT_FALSE(SourceIsLocal("youtube", settings));
    // The answer for "api2" follows apiHost in the settings, while a PeerTube source carries its
    // address in its own name.
    settings.apiHost = "videos.example.org:8080";
    EXPECT_FALSE(SourceIsLocal("api2", settings));
}

TEST(AddressTest, APublicOnlyFetchNeverConnectsInwards)
{
    LocalService service;
    platform::HttpLimits limits;
    limits.publicOnly = true;
    const platform::HttpResult result = platform::HttpFetch(
        "http://" + service.host() + "/thumb/dQw4w9WgXcQ.jpg",
        [](const char*, std::size_t) { return true; }, limits);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.reason, "127.0.0.1 is on this machine or a private network");
    // Status 0 only says that no answer came; the service's own count shows that no request
    // reached it. It has to be read before the fetch below, which does get through.
    EXPECT_EQ(service.LastRequestJson(), "{\"count\": 0}");
    limits.publicOnly = false;
    // The same address answers once the limit is lifted, so the refusal came from publicOnly and
    // not from a service that was down.
    EXPECT_EQ(platform::HttpFetch(
                  "http://" + service.host() + "/thumb/dQw4w9WgXcQ.jpg",
                  [](const char*, std::size_t) { return true; }, limits)
                  .status,
              200);
}

}  // namespace
