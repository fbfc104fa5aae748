// SPDX-License-Identifier: MIT
// Following: the rules of a check (new videos told from those seen, when it may stop, the date
// window of a source without a newest-first order, when the next is due, the title filter)
// and the file that keeps the follows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <fstream>
#include <mutex>
#include <thread>

#include "follow/follow_check.h"
#include "follow/follow_list.h"
#include "follow/follow_rules.h"
#include "follow/follow_store.h"
#include "platform/files.h"
#include "search/peertube_backend.h"
#include "search/youtube_backend.h"
#include "tests/follows_by_qt.h"
#include "tests/local_service.h"
#include "tests/run_until.h"

namespace {

std::vector<std::string> Ids(const std::string& prefix, int from, int to)
{
    std::vector<std::string> ids;
    for (int i = from; i < to; ++i) {
        ids.push_back(prefix + std::to_string(i));
    }
    return ids;
}

TEST(FollowRulesTest, ACheckStopsOnlyAfterARunOfSeenVideosAndFindsALateOlderOne)
{
    std::unordered_set<std::string> seen;
    for (const std::string& id : Ids("s", 0, 40)) {
        seen.insert(id);
    }
    // New ones first, then seen ones with a late federated copy among them.
    std::vector<std::string> page = {"n1", "n2", "n1", "s0", "s1", "s2", "late", "s3"};
    std::size_t run = 0;
    PageVerdict verdict = JudgePage(page, seen, run);
    EXPECT_EQ(verdict.fresh, (std::vector<std::string>{"n1", "n2", "late"}));
    EXPECT_FALSE(verdict.stop);
    // The run carries over pages: eleven more seen make twelve in a row.
    verdict = JudgePage(Ids("s", 4, 14), seen, run);
    EXPECT_FALSE(verdict.stop);
    EXPECT_EQ(run, 11U);
    verdict = JudgePage({"s20"}, seen, run);
    EXPECT_TRUE(verdict.stop);
    EXPECT_TRUE(verdict.fresh.empty());
    run = 0;
    EXPECT_TRUE(JudgePage({}, seen, run).stop);  // an empty page ends the check
}

TEST(FollowRulesTest, DateWindowsDueChecksAndTitles)
{
    using P = PublishedFilter;
    constexpr std::int64_t kNow = 1800000000;
    constexpr std::int64_t kHour = 3600;
    const struct {
        std::int64_t last;
        PublishedFilter window;
    } windows[] = {
        {0, P::Any},
        {kNow - 2 * kHour, P::Today},
        {kNow - 23 * kHour, P::Today},
        {kNow - 24 * kHour, P::ThisWeek},  // with the hour of margin, past a day
        {kNow - 6 * 24 * kHour, P::ThisWeek},
        {kNow - 20 * 24 * kHour, P::ThisMonth},
        {kNow - 200 * 24 * kHour, P::ThisYear},
        {kNow - 400 * 24 * kHour, P::Any},
        {kNow + kHour, P::Any},  // a clock that went back
    };
    for (const auto& c : windows) {
        EXPECT_EQ(WindowSince(c.last, kNow), c.window) << kNow - c.last;
    }
    EXPECT_TRUE(FullCheckDue(0, kNow));
    EXPECT_FALSE(FullCheckDue(kNow - 29 * 24 * kHour, kNow));
    EXPECT_TRUE(FullCheckDue(kNow - 30 * 24 * kHour, kNow));
    EXPECT_EQ(NextCheckAt(0, 6, 0.5), 0);
    EXPECT_EQ(NextCheckAt(kNow, 6, 0.5), kNow + 6 * kHour);
    EXPECT_EQ(NextCheckAt(kNow, 6, 0.0), kNow + 6 * kHour - 6 * 360);
    EXPECT_EQ(NextCheckAt(kNow, 99, 1.0), kNow + 24 * kHour + 24 * 360);

    EXPECT_TRUE(TitlePasses("KDE Plasma 6.5 released", "", false));
    EXPECT_TRUE(TitlePasses("KDE Plasma 6.5 released", "plasma kde", false));
    EXPECT_FALSE(TitlePasses("KDE Plasma 6.5 released", "plasma gnome", false));
    EXPECT_TRUE(TitlePasses("KDE Plasma 6.5 released", "plasma \\d+\\.\\d", true));
    EXPECT_FALSE(TitlePasses("KDE Plasma", "(", true));
    EXPECT_FALSE(IsValidPattern("("));
    EXPECT_TRUE(IsValidPattern("^kde"));
}

class FollowStoreTest : public ::testing::Test {
protected:
    void SetUp() override { m_folder = platform::MakePrivateFolder(platform::TempFolder()); }
    void TearDown() override { platform::RemoveTree(m_folder); }
    std::string m_folder;
};

TEST_F(FollowStoreTest, FollowsComeBackAsTheyWentAndWithinTheirBounds)
{
    Follow follow;
    follow.id = "1";
    follow.name = "PeerTube: kde";
    follow.words = "kde";
    follow.source = "peertube:https://sepiasearch.org";
    follow.filters.order = SearchOrder::Newest;
    follow.filters.published = PublishedFilter::ThisWeek;
    follow.seen = {"a", "b"};
    follow.fresh = {"b"};
    follow.lastCheck = 1800000000;
    follow.problem = "timed out";
    follow.titleFilter = "^Plasma";
    follow.titleIsPattern = true;
    follow.folder = "/home/a/Videos/";
    follow.format = "mp4";
    const std::string path = m_folder + "/follows.json";
    int error = 0;
    ASSERT_TRUE(WriteFollows(path, {follow}, error));
    const FollowsRead read = ReadFollows(path, 0);
    ASSERT_EQ(read.follows.size(), 1U);
    EXPECT_EQ(read.follows.front(), follow);

    std::vector<Follow> many(kMostFollows + 3, follow);
    for (std::size_t i = 0; i < many.size(); ++i) {
        many[i].id = std::to_string(i);
    }
    many[0].seen = SeenIds(Ids("v", 0, static_cast<int>(kMostSeenPerFollow) + 5));
    many[0].seen.push_back(std::string(300, 'x'));  // no id is that long
    many[1].id = many[2].id;                        // one id, one follow
    many[3].words.clear();                          // nothing to ask: no follow
    const auto back = FollowsFromJson(FollowsToJson(many));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), kMostFollows);  // two dropped, and one past the bound
    EXPECT_EQ(back->front().seen.size(), kMostSeenPerFollow);
    EXPECT_EQ(back->front().seen.front(), "v5");  // the oldest went
    EXPECT_FALSE(FollowsFromJson("{\"follows\": 3}"));
    EXPECT_FALSE(FollowsFromJson("[]"));
}

// The file is read by Korvana's own reader, fast and with little memory; it must take every
// text as a JSON document does, field by field: the same follows, or none for a text that is
// no whole JSON.
TEST_F(FollowStoreTest, TheFileIsReadAsAJsonDocumentReadsIt)
{
    const auto file = [](const std::string& follows) {
        return "{\"version\": 1, \"follows\": [" + follows + "]}";
    };
    const auto one = [&file](const std::string& fields) {
        return file("{\"id\": \"1\", \"words\": \"kde\", " + fields + "}");
    };
    std::string deep = "1";
    for (int i = 0; i < 1021; ++i) {
        deep = "[" + deep + "]";
    }
    const std::string longName = std::string(3999, 'a') + "\xF0\x9F\x98\x80" + "bcd";
    std::vector<Follow> many(kMostFollows, Follow{});
    for (std::size_t i = 0; i < many.size(); ++i) {
        many[i].id = std::to_string(i);
        many[i].words = "w";
    }
    const std::string full = FollowsToJson(many);
    const std::string texts[] = {
        one("\"name\": \"\\u00e4\\ud83d\\ude00 \\\"q\\\" \\\\ \\/ \\b\\f\\n\\r\\t\""),
        one("\"name\": \"\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80\", \"seen\": [\"\xC3\xA4\"]"),
        one("\"name\": \"alone \\ud800 and \\udc00x\""),
        one("\"name\": \"" + longName + "\""),
        one("\"id\": 5, \"words\": [\"a\"], \"name\": null"),
        one("\"seen\": {\"a\": 1}, \"new\": \"b\""),
        one("\"seen\": [\"a\", 3, null, \"\", \"b\", \"a\", [\"c\"], \"" + std::string(201, 'x') +
            "\", \"" + std::string(200, 'y') + "\"]"),
        one("\"seen\": [\"a\"], \"seen\": [\"b\"], \"words\": \"other\""),
        one("\"lastCheck\": 1.8e9, \"lastFullCheck\": -5"),
        one("\"lastCheck\": 1e400"),
        one("\"lastCheck\": 1e-400"),
        one("\"lastCheck\": -1e400"),
        one("\"lastCheck\": \"1800000000\", \"lastFullCheck\": 0.5"),
        one("\"lastCheck\": 01"),
        one("\"lastCheck\": 1."),
        one("\"lastCheck\": 18.e8"),
        one("\"lastCheck\": 1e"),
        one("\"lastCheck\": .5"),
        one("\"lastCheck\": 123456789012345678901234567890"),
        one("\"lastCheck\": -"),
        one("\"titleIsPattern\": \"yes\""),
        one("\"titleIsPattern\": 1"),
        one("\"titleIsPattern\": true, \"order\": \"newest\", \"published\": \"week\""),
        one("\"format\": \"" + std::string(30, 'm') + "\""),
        one("\"other\": " + deep),
        one("\"other\": [" + deep + "]"),
        one("\"other\": {\"a\": [true, false, null, -0.5e-3, {}]}"),
        one("\"name\": \"\xC3\x28\""),
        one("\"name\": \"\xC0\xAF\""),
        one("\"name\": \"\xED\xA0\x80\""),
        one("\"name\": \"\xF4\x90\x80\x80\""),
        one("\"name\": \"raw \x01 control\""),
        one(std::string("\"name\": \"raw \0 and \n\"", 21)),
        one("\"name\": \"\\x41\""),
        one("\"name\": \"\xEF\xBB\xBF\xEF\xBB\xBF"
            "a\", \"words\": \"\xEF\xBB\xBF\\n\", \"\xEF\xBB\xBF"
            "title\": \"t\""),
        one("\"name\": \"\\\xC3\xA4\""),
        one("\"name\": \"\\u12\""),
        file("{\"id\": \"1\", \"words\": \"a\"}, {\"id\": \"1\", \"words\": \"b\"}, 3, {}"),
        file("{\"id\": \"1\", \"words\": \"a\"},"),
        one("\"name\": \"x\"") + " ",
        one("\"name\": \"x\"") + " x",
        "\xEF\xBB\xBF" + one("\"name\": \"x\""),
        "{\"follows\": [], \"follows\": 3}",
        "{\"follows\": 3, \"follows\": []}",
        "{\"follows\": []",
        "[{\"follows\": []}]",
        "",
        "  ",
        full,
        full.substr(0, full.size() - 2) + ", {\"id\": \"x\", \"words\": }]}",
    };
    for (const std::string& text : texts) {
        const auto ours = FollowsFromJson(text);
        const auto qt = FollowsByQt(text);
        ASSERT_EQ(ours.has_value(), qt.has_value()) << text.substr(0, 200);
        if (ours) {
            EXPECT_EQ(*ours, *qt) << text.substr(0, 200);
        }
    }
}

// The seen ids kept in one block: in order, the oldest dropped, none empty or overlong.
TEST(SeenIdsTest, KeepsItsIdsInOrderAndDropsTheOldest)
{
    SeenIds ids = {"a", "", "bb", std::string(201, 'x')};
    ids.push_back(std::string(200, 'y'));
    ids.Append(std::vector<std::string_view>{"ccc", "", "dddd"});
    EXPECT_EQ(std::vector<std::string_view>(ids.begin(), ids.end()),
              (std::vector<std::string_view>{"a", "bb", std::string(200, 'y'), "ccc", "dddd"}));
    ASSERT_EQ(ids.size(), 5U);
    ids.DropOldest(3);
    EXPECT_EQ(ids, (SeenIds{"ccc", "dddd"}));
    EXPECT_EQ(ids.front(), "ccc");
    ids.DropOldest(9);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(ids, SeenIds{});
}

TEST_F(FollowStoreTest, ADamagedFileIsSetAsideAndNeverWrittenOver)
{
    const std::string path = m_folder + "/follows.json";
    EXPECT_TRUE(ReadFollows(path, 0).follows.empty());                           // none yet
    std::ofstream(path) << "{\"follows\": [{\"id\": \"1\", \"words\": \"kde\"";  // cut short
    const FollowsRead read = ReadFollows(path, 1800000000);
    EXPECT_TRUE(read.follows.empty());
    ASSERT_FALSE(read.setAside.empty());
    EXPECT_FALSE(read.failed);
    EXPECT_FALSE(platform::PathExists(path));
    EXPECT_EQ(platform::ReadFileTail(read.setAside, 1000),
              "{\"follows\": [{\"id\": \"1\", \"words\": \"kde\"");
    // A second damaged file of the same second gets a name of its own.
    std::ofstream(path) << "not json";
    const FollowsRead again = ReadFollows(path, 1800000000);
    EXPECT_NE(again.setAside, read.setAside);
    EXPECT_TRUE(platform::PathExists(read.setAside));
    // Never read through a symbolic link: the link is set aside, what it names is left.
    const std::string target = m_folder + "/elsewhere.json";
    int error = 0;
    Follow follow;
    follow.id = "1";
    follow.words = "kde";
    ASSERT_TRUE(WriteFollows(target, {follow}, error));
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    const FollowsRead linked = ReadFollows(path, 1800000001);
    EXPECT_TRUE(linked.follows.empty());
    EXPECT_FALSE(linked.setAside.empty());
    EXPECT_EQ(ReadFollows(target, 0).follows.size(), 1U);
}

// A PeerTube follow of a search: its second check finds the three videos it had not seen,
// asked newest first and from the date window since the last check; a check that fails keeps
// what the follow had and says why.
TEST(FollowCheckTest, ASecondCheckFindsWhatIsNewAndAFailedOneKeepsTheState)
{
    LocalService service({"--catalog", KORVANA_CATALOG, "--extra-videos", "60"});
    const PeerTubeBackend backend("http://" + service.host());
    const std::atomic<bool> cancel{false};
    Follow follow;
    follow.id = "1";
    follow.words = "cats";
    follow.source = "peertube:http://" + service.host();
    // What a first look listed, newest first, but three of them.
    const SearchOutcome all =
        backend.Search(CheckRequest(follow, backend.Abilities(), true, 0), cancel);
    ASSERT_GT(all.records.size(), 3U);
    // The demo's videos are old: its clock is a day after its newest, the last check forty
    // days before, so the window asked is this year's.
    const std::int64_t kNow = std::stoll(all.records[0].uploadTime) + 24 * 3600;
    follow.lastCheck = kNow - 40 * 24 * 3600;
    follow.lastFullCheck = kNow - 10 * 24 * 3600;  // no full check due
    for (std::size_t i = 3; i < all.records.size(); ++i) {
        follow.seen.push_back(all.records[i].id);
    }
    const CheckResult result = CheckFollow(follow, backend, {}, kNow, cancel);
    ASSERT_FALSE(result.error.Failed()) << DescribeSearchError(result.error);
    ASSERT_EQ(result.fresh.size(), 3U);
    EXPECT_EQ(result.fresh[0].id, all.records[0].id);
    const std::string asked = service.LastRequestJson("/api/v1/search/videos");
    EXPECT_NE(asked.find("sort=-publishedAt"), std::string::npos) << asked;
    // Forty days since the last check: this year's window, counted back from the check's now.
    const std::string since = Iso8601FromEpoch(*PublishedSince(PublishedFilter::ThisYear, kNow));
    EXPECT_NE(asked.find("startDate=" + since), std::string::npos) << asked;
    const Follow after = AfterCheck(follow, result, kNow);
    EXPECT_EQ(after.fresh.size(), 3U);
    EXPECT_EQ(after.seen.size(), all.records.size());
    EXPECT_EQ(after.lastCheck, kNow);
    // Nothing new the next time.
    EXPECT_TRUE(CheckFollow(after, backend, {}, kNow + 60, cancel).fresh.empty());

    const PeerTubeBackend gone("http://127.0.0.1:9");
    const CheckResult failed = CheckFollow(after, gone, {}, kNow + 60, cancel);
    ASSERT_TRUE(failed.error.Failed());
    const Follow kept = AfterCheck(after, failed, kNow + 60);
    EXPECT_EQ(kept.seen, after.seen);
    EXPECT_EQ(kept.fresh, after.fresh);
    EXPECT_EQ(kept.lastCheck, kNow);
    EXPECT_FALSE(kept.problem.empty());
}

// A source without a newest-first order (YouTube): the check asks the date window that covers
// the time since the last one, in its relevance order, and tells new from seen by the ids.
TEST_F(FollowStoreTest, AYouTubeFollowIsAskedInItsDateWindowAndToldBySetDifference)
{
    // A stand-in search.py: five videos, each titled with the arguments it was given.
    std::ofstream(m_folder + "search.py")
        << "import json, sys\n"
           "for i in ['s1', 'n1', 's2', 'n2', 's3']:\n"
           "    print(json.dumps({'id': i, 'title': '|'.join(sys.argv[1:]),\n"
           "                      'url': 'https://www.youtube.com/watch?v=' + i}))\n";
    const YouTubeBackend backend("/usr/bin/python3", "");
    constexpr std::int64_t kNow = 1800000000;
    Follow follow;
    follow.words = "kde";
    follow.source = "youtube";
    follow.seen = {"s1", "s2", "s3"};
    follow.lastCheck = kNow - 2 * 3600;
    follow.lastFullCheck = kNow - 3600;
    SearchRequest base;
    base.scratchFolder = m_folder;
    const std::atomic<bool> cancel{false};
    const CheckResult result = CheckFollow(follow, backend, base, kNow, cancel);
    ASSERT_FALSE(result.error.Failed()) << DescribeSearchError(result.error);
    ASSERT_EQ(result.fresh.size(), 2U);
    EXPECT_EQ(result.fresh[0].id, "n1");
    EXPECT_EQ(result.fresh[1].id, "n2");
    const std::string today =
        YouTubeFilterCode({SearchOrder::Relevance, DurationFilter::Any, PublishedFilter::Today});
    ASSERT_FALSE(today.empty());
    EXPECT_EQ(result.fresh[0].title, "--filter|" + today + "|--|kde");
    // A week later the window is the month's; a follow's own length filter stays in it.
    follow.lastCheck = kNow - 8 * 24 * 3600;
    follow.filters.duration = DurationFilter::Long;
    const SearchRequest asked = CheckRequest(follow, backend.Abilities(), false, kNow);
    EXPECT_EQ(asked.filters.published, PublishedFilter::ThisMonth);
    EXPECT_EQ(asked.filters.order, SearchOrder::Relevance);
    EXPECT_EQ(asked.filters.duration, DurationFilter::Long);
}

TEST(FollowListRules, HostsAndBackOffs)
{
    const struct {
        std::string source;
        std::string words;
        std::string host;
    } hosts[] = {
        {"peertube:https://framatube.org", "kde", "framatube.org"},
        // YouTube under any of its names is one host, as the source is.
        {"links", "https://www.youtube.com/@blender", "youtube"},
        {"links", "https://youtu.be/abcdefghijk", "youtube"},
        // A remote channel is asked at its own host, not at the one that shows its copy.
        {"links", "https://a.example/c/chan@b.example", "b.example"},
        {"youtube", "kde", "youtube"},
    };
    for (const auto& [source, words, host] : hosts) {
        Follow follow;
        follow.source = source;
        follow.words = words;
        EXPECT_EQ(CheckHost(follow), host) << source << " " << words;
    }
    EXPECT_EQ(BackOffSeconds(0, -1), 0);
    EXPECT_EQ(BackOffSeconds(1, -1), 900);
    EXPECT_EQ(BackOffSeconds(3, -1), 3600);
    EXPECT_EQ(BackOffSeconds(30, -1), 86400);  // never over a day
    EXPECT_EQ(BackOffSeconds(1, 7200), 7200);  // a longer Retry-After is kept
    EXPECT_EQ(BackOffSeconds(1, 10), 900);
    // Only a host that cannot be reached or asks to wait is held back; a gone page is not.
    EXPECT_TRUE(HoldsHost({SearchFailure::TimedOut, "h", 0, {}, -1}));
    EXPECT_TRUE(HoldsHost({SearchFailure::HttpStatus, "h", 503, {}, -1}));
    EXPECT_TRUE(HoldsHost({SearchFailure::HttpStatus, "h", 429, {}, -1}));
    EXPECT_FALSE(HoldsHost({SearchFailure::HttpStatus, "h", 404, {}, -1}));
    EXPECT_FALSE(HoldsHost({SearchFailure::NotAResult, "h", 200, {}, -1}));
}

/// Sources that list what a test puts in them, newest first, 100 a page; each counts the
/// checks that run at once, and fails as asked.
struct FakeWorld {
    std::mutex lock;
    std::map<std::string, std::vector<VideoRecord>> videos;  ///< by source
    std::map<std::string, int> running;
    std::map<std::string, int> mostAtOnce;
    std::map<std::string, int> searches;
    std::map<std::string, long> failWith;  ///< source: the Retry-After of its 429
};

class FakeSource final : public SearchBackend {
public:
    // The world is shared: a check a list dropped may still run after the test that made it.
    FakeSource(std::string name, std::shared_ptr<FakeWorld> world)
        : m_name(std::move(name)), m_keep(std::move(world)), m_world(*m_keep)
    {
    }
    std::string Name() const override { return m_name; }
    SearchOutcome Search(const SearchRequest& request, const std::atomic<bool>&) const override
    {
        {
            const std::scoped_lock hold(m_world.lock);
            m_world.mostAtOnce[m_name] =
                std::max(m_world.mostAtOnce[m_name], ++m_world.running[m_name]);
            ++m_world.searches[m_name];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::scoped_lock hold(m_world.lock);
        --m_world.running[m_name];
        SearchOutcome outcome;
        if (const auto fail = m_world.failWith.find(m_name); fail != m_world.failWith.end()) {
            outcome.error = {SearchFailure::HttpStatus, m_name, 429, {}, fail->second};
            return outcome;
        }
        const std::vector<VideoRecord>& all = m_world.videos[m_name];
        for (std::size_t i = request.start; i < all.size() && i < request.start + 100; ++i) {
            outcome.records.push_back(all[i]);
        }
        outcome.more = request.start + 100 < all.size();
        return outcome;
    }

private:
    std::string m_name;
    std::shared_ptr<FakeWorld> m_keep;
    FakeWorld& m_world;
};

class FakeRunner final : public DownloadRunner {
public:
    bool RefusesUnwritableFolders() const override { return false; }
    bool DownloadedBefore(const std::string& key) const override
    {
        return key.find("archived") != std::string::npos;
    }
    void Take(std::vector<NewDownload> downloads) override
    {
        for (const NewDownload& download : downloads) {
            taken.push_back(download.item.videoId);
        }
    }
    std::vector<std::string> taken;
};

VideoRecord Video(const std::string& id, std::int64_t time)
{
    VideoRecord record;
    record.id = id;
    record.title = "Video " + id;
    record.url = "https://example.org/w/" + id;
    record.uploadTime = std::to_string(time);
    return record;
}

class FollowListTest : public FollowStoreTest {
protected:
    FollowList::BackendMaker Maker()
    {
        return [this](const std::string& source) -> std::shared_ptr<const SearchBackend> {
            return std::make_shared<FakeSource>(source, m_shared);
        };
    }
    Follow Asking(const std::string& source, const std::string& words)
    {
        Follow follow;
        follow.name = words;
        follow.source = source;
        follow.words = words;
        return follow;
    }
    std::shared_ptr<FakeWorld> m_shared = std::make_shared<FakeWorld>();
    FakeWorld& m_world = *m_shared;
};

// On follow what is listed and what the first look finds count as seen, and the latest asked
// for are fetched; a round later finds only what came since, checks one source at a time, and
// fetches through the door what the archive does not have.
TEST_F(FollowListTest, ARoundFindsWhatCameSinceAndFetchesOnlyWhatTheArchiveLacks)
{
    constexpr std::int64_t kNow = 1800000000;
    for (int i = 0; i < 150; ++i) {
        m_world.videos["one"].push_back(Video("a" + std::to_string(i), kNow - 1000 - i));
    }
    m_world.videos["two"] = {Video("b0", kNow - 5)};
    FakeRunner runner;
    const std::string path = m_folder + "follows.json";
    FollowList list(path, Maker());
    ASSERT_TRUE(list.Load(kNow));
    list.SetFetching([&runner] { return FollowList::Fetching{DownloadAsked{}, &runner}; });
    std::vector<CheckLine> lines;
    bool ended = false;
    QObject::connect(&list, &FollowList::roundEnded, [&](const std::vector<CheckLine>& got) {
        lines = got;
        ended = true;
    });

    Follow first = Asking("one", "cats");
    first.folder = m_folder;
    first.format = "mp4";
    ASSERT_EQ(list.Add(first, {"a0", "a1"}, {2, m_folder, "mp4"}, kNow), FollowList::Added::Yes);
    EXPECT_EQ(list.Add(first, {}, {}, kNow), FollowList::Added::Already);
    Follow dogs = Asking("one", "dogs");
    dogs.folder = m_folder;
    ASSERT_EQ(list.Add(dogs, {}, {}, kNow), FollowList::Added::Yes);
    ASSERT_EQ(list.Add(Asking("two", "birds"), {}, {}, kNow), FollowList::Added::Yes);
    ASSERT_TRUE(RunUntil([&] {
        return std::all_of(list.Follows().begin(), list.Follows().end(),
                           [](const Follow& f) { return !f.seen.empty(); });
    }));
    EXPECT_EQ(list.Follows()[0].seen.size(), 150U);  // both pages of the first look
    EXPECT_EQ(list.FreshCount(), 0U);
    EXPECT_EQ(runner.taken, (std::vector<std::string>{"a0", "a1"}));

    // Three new ones, one of them in the archive, and a late older one among the seen.
    auto& one = m_world.videos["one"];
    one.insert(one.begin(),
               {Video("n1", kNow + 50), Video("archived", kNow + 40), Video("n3", kNow + 30)});
    one.insert(one.begin() + 10, Video("late", kNow - 2000));
    runner.taken.clear();
    ASSERT_TRUE(list.CheckAll(kNow + 100));
    EXPECT_FALSE(list.CheckAll(kNow + 100));  // one round at a time
    ASSERT_TRUE(RunUntil([&] { return ended; }));
    ASSERT_EQ(lines.size(), 3U);
    const auto cats = std::find_if(lines.begin(), lines.end(),
                                   [](const CheckLine& line) { return line.name == "cats"; });
    ASSERT_NE(cats, lines.end());
    EXPECT_EQ(cats->fresh, 4U);
    EXPECT_EQ(cats->fetched, 3U);
    // Both follows of "one" found them: each is fetched once.
    EXPECT_EQ(runner.taken, (std::vector<std::string>{"n1", "n3", "late"}));
    EXPECT_EQ(m_world.mostAtOnce["one"], 1);  // the two follows of one source took turns
    // The new videos of the follow without a folder are counted but not fetched.
    EXPECT_EQ(list.FreshCount(), 4U + 4U);
    // Only what was shown counts as looked at.
    list.Looked(list.Follows()[0].id, {"n1", "n3", "late"});
    EXPECT_EQ(list.FreshCount(), 5U);
    list.Looked(list.Follows()[0].id, {"archived"});
    EXPECT_EQ(list.FreshCount(), 4U);

    // What the round found is in the file.
    ASSERT_TRUE(list.Flush());
    const FollowsRead read = ReadFollows(path, kNow);
    ASSERT_EQ(read.follows.size(), 3U);
    EXPECT_EQ(read.follows, list.Follows());
}

// Follows from another tool take what their sources list now as seen, never as new, and are
// not taken twice.
TEST_F(FollowListTest, ImportedFollowsCountWhatIsThereAsSeen)
{
    constexpr std::int64_t kNow = 1800000000;
    m_world.videos["one"] = {Video("a0", kNow - 10), Video("a1", kNow - 20)};
    m_world.videos["two"] = {Video("b0", kNow - 10)};
    FollowList list(m_folder + "follows.json", Maker());
    ASSERT_TRUE(list.Load(kNow));
    ASSERT_EQ(list.Add(Asking("one", "cats"), {}, {}, kNow), FollowList::Added::Yes);
    EXPECT_EQ(list.Import({Asking("one", "cats"), Asking("two", "dogs")}, kNow), 1U);
    ASSERT_EQ(list.Follows().size(), 2U);
    EXPECT_EQ(list.Follows()[1].id, "2");
    ASSERT_TRUE(RunUntil([&] { return list.Follows()[1].seen.size() == 1; }));
    EXPECT_EQ(list.FreshCount(), 0U);
    // Changed, a follow keeps what it has seen; what it asks is not changed.
    Follow changed = list.Follows()[1];
    changed.folder = m_folder;
    changed.titleFilter = "birds";
    changed.words = "cats";
    ASSERT_TRUE(list.Change(changed));
    EXPECT_EQ(list.Follows()[1].folder, m_folder);
    EXPECT_EQ(list.Follows()[1].titleFilter, "birds");
    EXPECT_EQ(list.Follows()[1].words, "dogs");
    EXPECT_EQ(list.Follows()[1].seen.size(), 1U);
}

// One keeps the follows: a second list of the same file (another Korvana) reads them and
// changes nothing, also in a folder that was not there before.
TEST_F(FollowListTest, OneKeepsTheFollowsAnotherOnlyReadsThem)
{
    constexpr std::int64_t kNow = 1800000000;
    const std::string path = m_folder + "new/korvana/follows.json";
    FollowList keeper(path, Maker());
    ASSERT_TRUE(keeper.Load(kNow));
    EXPECT_TRUE(keeper.Keeper());
    ASSERT_EQ(keeper.Add(Asking("one", "cats"), {"a"}, {}, kNow), FollowList::Added::Yes);
    ASSERT_TRUE(keeper.Flush());
    FollowList reader(path, Maker());
    EXPECT_FALSE(reader.Load(kNow));  // nothing of it may be written
    EXPECT_FALSE(reader.Keeper());
    ASSERT_EQ(reader.Follows().size(), 1U);
    EXPECT_EQ(reader.Add(Asking("two", "dogs"), {}, {}, kNow), FollowList::Added::Elsewhere);
    EXPECT_FALSE(reader.Remove(reader.Follows()[0].id));
    EXPECT_FALSE(reader.CheckAll(kNow));
}

// A source that refuses is left alone for as long as it asked, and its follow keeps what it
// had seen; the others are checked as before.
TEST_F(FollowListTest, ARefusingSourceWaitsAndItsFollowKeepsItsState)
{
    constexpr std::int64_t kNow = 1800000000;
    m_world.videos["one"] = {Video("a0", kNow - 10)};
    m_world.videos["two"] = {Video("b0", kNow - 10)};
    FollowList list(m_folder + "follows.json", Maker());
    ASSERT_TRUE(list.Load(kNow));
    std::vector<CheckLine> lines;
    int rounds = 0;
    QObject::connect(&list, &FollowList::roundEnded, [&](const std::vector<CheckLine>& got) {
        lines = got;
        ++rounds;
    });
    const auto skipped = [&lines] {
        return std::count_if(lines.begin(), lines.end(),
                             [](const CheckLine& line) { return line.skipped; });
    };
    list.Add(Asking("one", "cats"), {}, {}, kNow);
    list.Add(Asking("two", "dogs"), {}, {}, kNow);
    list.Add(Asking("one", "birds"), {}, {}, kNow);
    ASSERT_TRUE(RunUntil([&] {
        return std::all_of(list.Follows().begin(), list.Follows().end(),
                           [](const Follow& follow) { return follow.lastCheck != 0; });
    }));
    const Follow before = list.Follows()[0];

    m_world.failWith["one"] = 7200;
    ASSERT_TRUE(list.CheckAll(kNow + 100));
    ASSERT_TRUE(RunUntil([&] { return rounds == 1; }));
    ASSERT_EQ(lines.size(), 3U);
    // The refusal holds for the rest of the round: the other follow of "one" is not asked.
    EXPECT_EQ(m_world.searches["one"], 3);
    EXPECT_EQ(skipped(), 1);
    EXPECT_EQ(list.Follows()[0].seen, before.seen);
    EXPECT_EQ(list.Follows()[0].lastCheck, before.lastCheck);
    EXPECT_FALSE(list.Follows()[0].problem.empty());

    // An hour later it still waits; the other source is asked.
    const int asked = m_world.searches["one"];
    ASSERT_TRUE(list.CheckAll(kNow + 3700));
    ASSERT_TRUE(RunUntil([&] { return rounds == 2; }));
    EXPECT_EQ(m_world.searches["one"], asked);
    EXPECT_EQ(skipped(), 2);
    EXPECT_EQ(m_world.searches["two"], 3);
    // After the time it asked for, it is asked again, and mends.
    m_world.failWith.clear();
    ASSERT_TRUE(list.CheckAll(kNow + 7400));
    ASSERT_TRUE(RunUntil([&] { return rounds == 3; }));
    EXPECT_GT(m_world.searches["one"], asked);
    EXPECT_TRUE(list.Follows()[0].problem.empty());
}

// A follow whose first look was never made (Korvana closed at once) makes it at the next start
// instead of counting all it finds as new; a source this build does not know fails its check
// and the round still ends.
TEST_F(FollowListTest, AFirstLookNotMadeIsMadeLaterAndAnUnknownSourceFails)
{
    constexpr std::int64_t kNow = 1800000000;
    for (int i = 0; i < 150; ++i) {
        m_world.videos["one"].push_back(Video("a" + std::to_string(i), kNow - 1000 - i));
    }
    FakeRunner runner;
    const std::string path = m_folder + "follows.json";
    {
        FollowList list(path, Maker());
        ASSERT_TRUE(list.Load(kNow));
        Follow cats = Asking("one", "cats");
        cats.folder = m_folder;
        ASSERT_EQ(list.Add(cats, {"a5", "a9"}, {}, kNow), FollowList::Added::Yes);
    }  // closed before its first look came back
    FollowsRead read = ReadFollows(path, kNow);
    ASSERT_EQ(read.follows.at(0).lastCheck, 0);
    Follow gone = Asking("gone", "x");  // kept by a build that knew its source
    gone.id = "7";
    gone.lastCheck = kNow - 7200;
    read.follows.push_back(gone);
    int error = 0;
    ASSERT_TRUE(WriteFollows(path, read.follows, error));
    FollowList list(path,
                    [this](const std::string& source) -> std::shared_ptr<const SearchBackend> {
                        if (source == "gone") {
                            return nullptr;
                        }
                        return std::make_shared<FakeSource>(source, m_shared);
                    });
    ASSERT_TRUE(list.Load(kNow));
    list.SetFetching([&runner] { return FollowList::Fetching{DownloadAsked{}, &runner}; });
    std::vector<CheckLine> lines;
    bool ended = false;
    QObject::connect(&list, &FollowList::roundEnded, [&](const std::vector<CheckLine>& got) {
        lines = got;
        ended = true;
    });
    list.Start(6, kNow + 60);
    ASSERT_TRUE(RunUntil([&] { return ended && list.Follows()[0].lastCheck != 0; }));
    // The round leaves the first look to itself, and the other's check fails.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].name, "x");
    EXPECT_FALSE(lines[0].problem.empty());
    EXPECT_TRUE(runner.taken.empty());
    EXPECT_EQ(list.FreshCount(), 0U);
    EXPECT_EQ(list.Follows()[0].seen.size(), 150U);
    EXPECT_NE(list.Follows()[0].lastCheck, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
