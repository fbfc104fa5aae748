// SPDX-License-Identifier: MIT
// Links: the addresses taken and refused, what their shapes say, and what they list on
// loopback: PeerTube's channel, playlist and video through its API, a remote handle at its own
// host, a refusing host said as such, and a feed through yt-dlp.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "search/links.h"
#include "search/links_backend.h"
#include "search/peertube_reply.h"
#include "tests/local_service.h"

namespace {

// The playlist the backend test asks the loopback service for; the service must know this very id,
// or that listing fails.
constexpr const char* kPlaylist = "5f4a1c2e-8b3d-4e6f-9a7b-1c2d3e4f5a6b";

TEST(LinksTest, AddressShapesTellKindHostAndId)
{
    using K = LinkKind;
    const struct {
        const char* address;
        LinkKind kind;
        const char* host;
        const char* id;
    } cases[] = {
        {"https://framatube.org/w/kkGMgK9ZtnKfYAgnEtQxbv", K::PeerTubeVideo,
         "https://framatube.org", "kkGMgK9ZtnKfYAgnEtQxbv"},
        {"https://framatube.org/videos/watch/9c9de5e8-0a1e-484a-b099-e80766180a6d?start=3",
         K::PeerTubeVideo, "https://framatube.org", "9c9de5e8-0a1e-484a-b099-e80766180a6d"},
        {"https://framatube.org/w/p/96b0ee2b-a5a7-4794-8769-58d8ccb79ab7", K::PeerTubePlaylist,
         "https://framatube.org", "96b0ee2b-a5a7-4794-8769-58d8ccb79ab7"},
        {"https://framatube.org/videos/watch/playlist/96b0ee2b-a5a7-4794-8769-58d8ccb79ab7",
         K::PeerTubePlaylist, "https://framatube.org", "96b0ee2b-a5a7-4794-8769-58d8ccb79ab7"},
        {"https://kolektiva.media/c/documentary_channel/videos", K::PeerTubeChannel,
         "https://kolektiva.media", "documentary_channel"},
        {"https://framatube.org/video-channels/lqdn_channel@video.lqdn.fr", K::PeerTubeChannel,
         "https://video.lqdn.fr", "lqdn_channel"},
        {"http://127.0.0.1:8/a/demo", K::PeerTubeAccount, "http://127.0.0.1:8", "demo"},
        {"https://framatube.org/accounts/framasoft@framatube.org/", K::PeerTubeAccount,
         "https://framatube.org", "framasoft"},
        // No PeerTube id: the address is yt-dlp's.
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", K::Other, "", ""},
        {"https://example.org/w/short", K::Other, "", ""},
        {"https://example.org/c/a%2F..", K::Other, "", ""},
        // A name of dots alone is a step of the API's path, no handle.
        {"https://example.org/a/..", K::Other, "", ""},
        {"https://example.org/c/./videos", K::Other, "", ""},
        {"https://example.org/c/", K::Other, "", ""},
        {"https://vimeo.com/channels/staffpicks", K::Other, "", ""},
    };
    for (const auto& c : cases) {
        const Link link = LinkOf(c.address);
        EXPECT_EQ(link.kind, c.kind) << c.address;
        EXPECT_EQ(link.host, c.host) << c.address;
        EXPECT_EQ(link.id, c.id) << c.address;
    }
    // Page host a.example, handle host b.example: the API address must be built on b. The 100
    // passed in becomes start, and the page size is 100 as well, which the paging tests below
    // count on.
    EXPECT_EQ(PeerTubeListAddress(LinkOf("https://a.example/c/x@b.example"), 100),
              "https://b.example/api/v1/video-channels/x/videos?start=100&count=100"
              "&sort=-publishedAt");
}

// An id must be found wherever YouTube puts it: in the v parameter at any place in the query, or
// in the path after youtu.be, shorts or embed. An empty string means the address names no video.
TEST(LinksTest, YouTubeVideoAddressesGiveTheirIds)
{
    // The host is compared without regard to case and as a whole, so a longer name that starts
    // with youtube.com does not count. The parameter's name must match whole too: "vv=" is not
    // "v=". A value of the wrong length, such as "short", gives no id.
    const struct {
        const char* address;
        const char* id;
    } cases[] = {
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL1", "dQw4w9WgXcQ"},
        {"https://m.youtube.com/watch?feature=share&v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://youtu.be/dQw4w9WgXcQ?t=42", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/shorts/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://YouTube.com/embed/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?vv=dQw4w9WgXcQ", ""},
        {"https://www.youtube.com/watch?v=short", ""},
        {"https://www.youtube.com/@kde", ""},
        {"https://youtube.com.evil.example/watch?v=dQw4w9WgXcQ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(YouTubeVideoId(c.address), c.id) << c.address;
    }
}

TEST(LinksTest, OnlyWebAddressesAreTakenAndNeverTooMany)
{
    // Spaces, line breaks and tabs all separate addresses. The "korvana:" prefix is taken off, and
    // the repeated first address is listed once, so four words give three addresses in the order
    // of their first appearance.
    const LinksRead taken = LinksIn(
        " https://a.example/1\nhttp://b.example/2\t"
        "korvana:https://c.example/3 https://a.example/1 ");
    EXPECT_EQ(taken.refusal, LinkRefusal::None);
    EXPECT_EQ(taken.addresses,
              (std::vector<std::string>{"https://a.example/1", "http://b.example/2",
                                        "https://c.example/3"}));
    // The number at the end keeps all 101 addresses distinct; repeated ones would be merged and
    // never reach the limit.
    std::string many;
    for (int i = 0; i < 101; ++i) {
        many += "https://a.example/" + std::to_string(i) + "\n";
    }
    const struct {
        std::string text;
        LinkRefusal refusal;
    } refused[] = {
        {"", LinkRefusal::Empty},
        {"file:///etc/passwd", LinkRefusal::NotWeb},
        {"https://a.example/1 cats", LinkRefusal::NotWeb},
        {"https:///no-host", LinkRefusal::NotWeb},
        {"javascript:alert(1)", LinkRefusal::NotWeb},
        {"https://a.example/" + std::string(3000, 'x'), LinkRefusal::TooLong},
        {many, LinkRefusal::TooMany},
    };
    for (const auto& c : refused) {
        const LinksRead read = LinksIn(c.text);
        EXPECT_EQ(read.refusal, c.refusal) << c.text.substr(0, 40);
        EXPECT_TRUE(read.addresses.empty());
        // What the refusal quotes back is bounded, even for the row whose address runs to more
        // than 3000 characters.
        EXPECT_LE(read.refused.size(), 80U);
    }
    // A plain word beside a link makes the text no list of links, wherever it stands.
    EXPECT_TRUE(OnlyLinks("https://a.example/1"));
    EXPECT_FALSE(OnlyLinks("cats https://a.example/1"));
}

// A list from outside must not make the program fetch pictures from the user's own machine or
// network, while a list that itself comes from loopback may name pictures there. The address of
// the list decides, together with that of the picture.
TEST(LinksTest, AListOutThereNamesNoPicturesOnThisNetwork)
{
    const struct {
        const char* listed;
        const char* page;
        const char* picture;
        bool kept;
    } cases[] = {
        {"https://feed.example/rss", "https://site.example/1", "https://site.example/1.jpg", true},
        {"https://feed.example/rss", "http://192.168.1.1/1", "http://192.168.1.1/1.jpg", false},
        {"https://feed.example/rss", "http://localhost:631/1", "http://localhost:631/1.jpg", false},
        {"http://127.0.0.1:8/feed", "http://127.0.0.1:8/1", "http://127.0.0.1:8/1.jpg", true},
    };
    for (const auto& c : cases) {
        std::vector<VideoRecord> rows(1);
        rows[0].url = c.page;
        rows[0].thumbnailUrl = c.picture;
        rows[0].source = "link:Generic";
        DropInwardPictures(rows, c.listed);
        // The row itself must survive with its thumbnail emptied; the video stays listed, just
        // without a picture.
        EXPECT_EQ(rows[0].thumbnailUrl, c.kept ? c.picture : "") << c.listed << " " << c.page;
    }
}

// The second argument says whether the reply bore the PeerTube header. With it, even a 404 proves
// PeerTube; without it, 200 and 404 prove the opposite.
TEST(LinksTest, OnlyAnAnswerWithoutThePeerTubeHeaderSaysNotPeerTube)
{
    using V = LinksBackend::Verdict;
    EXPECT_EQ(VerdictOf(200, true), V::PeerTube);
    EXPECT_EQ(VerdictOf(404, true), V::PeerTube);
    EXPECT_EQ(VerdictOf(200, false), V::NotPeerTube);
    EXPECT_EQ(VerdictOf(404, false), V::NotPeerTube);
    // These statuses say nothing about what kind of host it is, so the verdict must stay open
    // instead of settling on NotPeerTube.
    for (const long unknown : {0L, 429L, 500L, 503L}) {
        EXPECT_EQ(VerdictOf(unknown, false), V::Unknown) << unknown;
    }
}

TEST(LinksTest, RecordedChannelAndVideoRepliesAreRows)
{
    const std::string folder = KORVANA_FIXTURES;
    // A file that cannot be opened reads as an empty string, which the check below turns into a
    // skip.
    const auto read = [&folder](const char* name) {
        std::ifstream file(folder + "/" + name, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    const std::string channel = read("framatube-channel-lqdn-videos-start0-count12.json");
    const std::string video = read("framatube-video-9c9de5e8.json");
    if (channel.empty() || video.empty()) {
        GTEST_SKIP() << "the recorded replies are not in " << folder;
    }
    std::int64_t total = 0;
    const auto rows = ParsePeerTubeVideos(channel, "https://framatube.org", &total);
    ASSERT_TRUE(rows);
    // The total comes from the reply and covers the whole channel, 589 videos, while the reply
    // itself holds one page of 12.
    EXPECT_EQ(total, 589);
    EXPECT_EQ(rows->size(), 12U);
    const auto one = ParsePeerTubeVideo(video, "https://framatube.org");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->id, "9c9de5e8-0a1e-484a-b099-e80766180a6d");
    EXPECT_EQ(one->lengthSeconds, "113");
    // Finding the prefix at position 0 means "starts with": the thumbnail must be a full address
    // on the host passed in.
    EXPECT_EQ(one->thumbnailUrl.rfind("https://framatube.org/lazy-static/", 0), 0U);
    // A list reply is valid JSON but no single video, so the single-video parser must turn it
    // down.
    EXPECT_FALSE(ParsePeerTubeVideo(channel, "https://framatube.org"));
}

// Runs a LinksBackend against loopback services. GoogleTest builds a new fixture for each test, so
// the children a backend keeps between calls are shared by the List calls of one test, never by
// two tests.
class LinksBackendTest : public ::testing::Test {
protected:
    // Searches synchronously from the given start. The cancel flag is set before the call and does
    // not change during it, so a cancelled search is one that finds the flag already raised.
    SearchOutcome List(const std::string& words, std::size_t start = 0, bool cancelled = false)
    {
        SearchRequest request{words, m_scratch};
        request.start = start;
        const std::atomic<bool> cancel{cancelled};
        return m_backend.Search(request, cancel);
    }
    void SetUp() override
    {
        // The slash at the end lets file names be appended directly, as in m_scratch +
        // "search.py".
        m_scratch = platform::MakePrivateFolder(platform::TempFolder()) + "/";
        // The script must lie in the scratch folder before the first List, which hands that folder
        // to the backend. A failed copy throws, and the test fails here instead of in a later
        // search.
        std::filesystem::copy_file(KORVANA_SEARCH_PY, m_scratch + "search.py");
    }
    void TearDown() override { platform::RemoveTree(m_scratch); }

    std::string m_scratch;
    LinksBackend m_backend{"/usr/bin/python3", ""};
};

// Follows a channel over two pages, then lists a playlist with one entry that is gone.
TEST_F(LinksBackendTest, AChannelPagesWithItsTotalAndAPlaylistSkipsItsGoneVideos)
{
    // The catalog's own 12 videos and 150 extra ones make the 162 expected below: a full page of
    // 100, then 62.
    LocalService service({"--catalog", KORVANA_CATALOG, "--extra-videos", "150"});
    const std::string base = "http://" + service.host();
    const SearchOutcome first = List(base + "/c/demo_channel");
    ASSERT_FALSE(first.error.Failed()) << DescribeSearchError(first.error);
    EXPECT_EQ(first.total, 162);
    EXPECT_EQ(first.records.size(), 100U);
    EXPECT_TRUE(first.more);
    EXPECT_EQ(first.records.front().source, "peertube:" + base);
    // The long form of the address names the same channel, so the second page must continue the
    // first whichever form is used.
    const SearchOutcome second = List(base + "/video-channels/demo_channel", 100);
    EXPECT_EQ(second.records.size(), 62U);
    EXPECT_FALSE(second.more);
    EXPECT_NE(second.records.front().id, first.records.front().id);

    const SearchOutcome playlist = List(base + "/w/p/" + kPlaylist);
    ASSERT_FALSE(playlist.error.Failed()) << DescribeSearchError(playlist.error);
    // The gone entry is counted in gone and gets no row: six entries, five records.
    EXPECT_EQ(playlist.records.size(), 5U);
    EXPECT_EQ(playlist.gone, 1U);
    EXPECT_FALSE(playlist.more);
}

// The handle's host must get the API request, and a refusing host must be reported with its status
// instead of being taken for a site that is not PeerTube.
TEST_F(LinksBackendTest, ARemoteHandleIsAskedAtItsOwnHostAndARefusalIsSaidNotGuessed)
{
    // Two services with the same catalog: the rows would look alike from either, so only the
    // request logs below tell which one was asked.
    LocalService home({"--catalog", KORVANA_CATALOG});
    LocalService elsewhere({"--catalog", KORVANA_CATALOG});
    const SearchOutcome remote =
        List("http://" + home.host() + "/c/demo_channel@" + elsewhere.host());
    ASSERT_FALSE(remote.error.Failed()) << DescribeSearchError(remote.error);
    EXPECT_EQ(remote.records.size(), 12U);
    EXPECT_NE(
        elsewhere.LastRequestJson("/api/v1/video-channels/demo_channel/").find("\"count\": 1"),
        std::string::npos);
    // A count of 0 under the API's path means the host in the address was not asked at all.
    EXPECT_EQ(home.LastRequestJson("/api/v1/"), "{\"count\": 0}");

    // Asked too often: said as such, and the address never goes to yt-dlp.
    const std::string reply = m_scratch + "busy.json";
    platform::WriteWholeFile(reply, std::string(R"({"error": "Too many requests"})"));
    // The reply file and status make this service answer with the 429, which must reach the
    // outcome as httpStatus.
    LocalService busy(
        {"--catalog", KORVANA_CATALOG, "--reply-file", reply, "--reply-status", "429"});
    const SearchOutcome refused = List("http://" + busy.host() + "/a/demo");
    EXPECT_EQ(refused.error.failure, SearchFailure::ServiceError) << refused.error.detail;
    EXPECT_EQ(refused.error.httpStatus, 429);
    EXPECT_EQ(busy.LastRequestJson("/watch"), "{\"count\": 0}");
    // yt-dlp would have fetched the pasted address itself, so no request under "/a/" shows it was
    // not tried.
    EXPECT_EQ(busy.LastRequestJson("/a/"), "{\"count\": 0}");
}

// Covers a feed, pasted YouTube videos and several addresses at once, all on one backend.
TEST_F(LinksBackendTest, OtherAddressesAreListedFlatThroughYtDlp)
{
    // A non-zero exit of the import means that this Python has no yt-dlp; the test is then
    // skipped, not failed.
    if (std::system("/usr/bin/python3 -c 'import yt_dlp' 2>/dev/null") != 0) {
        GTEST_SKIP() << "needs yt-dlp for /usr/bin/python3";
    }
    LocalService service({"--catalog", KORVANA_CATALOG});
    const SearchOutcome feed = List("http://" + service.host() + "/feed.rss");
    ASSERT_FALSE(feed.error.Failed()) << DescribeSearchError(feed.error);
    ASSERT_EQ(feed.records.size(), 12U);
    EXPECT_EQ(feed.total, 12);
    EXPECT_FALSE(feed.more);
    EXPECT_EQ(feed.records.front().source, "link:Generic");
    // The type of such a row is the host it came from, without the port.
    EXPECT_EQ(feed.records.front().type, "127.0.0.1");
    // Flat: no video's own page was read.
    EXPECT_EQ(service.LastRequestJson("/watch"), "{\"count\": 0}");
    EXPECT_EQ(service.LastRequestJson("/media/"), "{\"count\": 0}");

    // YouTube videos pasted together: rows of their ids and oEmbed titles, no page read.
    m_backend.UseOEmbed("http://" + service.host() + "/oembed");
    // The line break and the space both separate, so three addresses go in. Titles come from the
    // loopback oEmbed address set above, which knows the first two ids.
    const SearchOutcome videos = List(
        "https://www.youtube.com/watch?v=dQw4w9WgXcQ\nhttps://youtu.be/a1B2c3D4e5F "
        "https://youtu.be/zzzzzzzzzzz");
    // An assertion, not an expectation: the lines below index up to records[2].
    ASSERT_EQ(videos.records.size(), 3U);
    EXPECT_EQ(videos.records[0].title, "Sunrise over the harbour");
    EXPECT_EQ(videos.records[1].title, "Harbour cranes at work");
    EXPECT_EQ(videos.records[2].title, "zzzzzzzzzzz");  // unknown: its id until downloaded
    // The short youtu.be address is turned into the usual watch address.
    EXPECT_EQ(videos.records[1].url, "https://www.youtube.com/watch?v=a1B2c3D4e5F");
    EXPECT_EQ(videos.records[1].source, "link:Youtube");

    // Two addresses: both listed, the feed and the page.
    const SearchOutcome two = List("http://" + service.host() + "/feed.rss http://" +
                                   service.host() + "/watch?v=dQw4w9WgXcQ");
    ASSERT_FALSE(two.error.Failed()) << DescribeSearchError(two.error);
    // The feed's 12 rows and one for the watch page make 13.
    EXPECT_EQ(two.records.size(), 13U);
}

// A child that has listed one page can go on to the next without reading the feed again. The
// number of feed reads on the service therefore tells how many children were started, and the
// counts below add up over the whole test.
TEST_F(LinksBackendTest, ALinksNextPageIsAskedOfTheChildThatListedTheOneBefore)
{
    if (std::system("/usr/bin/python3 -c 'import yt_dlp' 2>/dev/null") != 0) {
        GTEST_SKIP() << "needs yt-dlp for /usr/bin/python3";
    }
    // With the catalog's 12 these make 250 rows: pages from 0, 100 and 200, or from 50 and 150,
    // where the last one ends exactly at the end.
    LocalService service({"--catalog", KORVANA_CATALOG, "--extra-videos", "238"});
    const std::string base = "http://" + service.host();
    const std::string feed = base + "/feed.rss";
    // yt-dlp reads the feed once for each child that lists it.
    const auto reads = [&service](const std::string& path) {
        // The path is compared whole, query included, so "/feed.rss?a" is counted apart from
        // "/feed.rss".
        std::size_t n = 0;
        for (const auto& request : service.Requests()) {
            n += request.first == path ? 1 : 0;
        }
        return n;
    };
    const SearchOutcome first = List(feed);
    ASSERT_FALSE(first.error.Failed()) << DescribeSearchError(first.error);
    ASSERT_EQ(first.records.size(), 100U);
    EXPECT_EQ(first.total, 250);
    EXPECT_TRUE(first.more);
    const SearchOutcome second = List(feed, 100);
    ASSERT_EQ(second.records.size(), 100U);
    EXPECT_NE(second.records.front().id, first.records.back().id);
    // Two pages, one read: the second came from the child that listed the first.
    EXPECT_EQ(reads("/feed.rss"), 1U);

    // A start that does not follow: a new child, from there; the pages after are its own.
    const SearchOutcome back = List(feed, 50);
    ASSERT_EQ(back.records.size(), 100U);
    // Starting at 50, the new child's first row must be the one at index 50 of the first page.
    EXPECT_EQ(back.records.front().id, first.records[50].id);
    EXPECT_EQ(reads("/feed.rss"), 2U);
    const SearchOutcome last = List(feed, 150);
    ASSERT_EQ(last.records.size(), 100U);
    // Row 150 overall is index 50 of the page that began at 100. This page covers rows 150 to 249,
    // the last of the 250, hence no more.
    EXPECT_EQ(last.records.front().id, second.records[50].id);
    EXPECT_FALSE(last.more);
    EXPECT_EQ(reads("/feed.rss"), 2U);

    // Cancelled, the child goes: the same page asked again starts afresh.
    ASSERT_TRUE(List(feed).more);
    // Cancelling ends that child although its next page was the one asked for. The repeated
    // request must still give the same rows, from a fourth child.
    EXPECT_EQ(List(feed, 100, true).error.failure, SearchFailure::Cancelled);
    EXPECT_EQ(List(feed, 100).records.front().id, second.records.front().id);
    EXPECT_EQ(reads("/feed.rss"), 4U);

    // Two children stay at most: the one asked least lately has gone when it is asked again.
    for (const char* list : {"/feed.rss?a", "/feed.rss?b", "/feed.rss?c"}) {
        ASSERT_TRUE(List(base + list).more) << list;
    }
    // "?c" is asked first, while its child is still there. Asking "?a" then needs a new child,
    // which explains two reads for "?a" and one for "?c".
    EXPECT_EQ(List(base + "/feed.rss?c", 100).records.size(), 100U);
    EXPECT_EQ(List(base + "/feed.rss?a", 100).records.size(), 100U);
    EXPECT_EQ(reads("/feed.rss?a"), 2U);
    EXPECT_EQ(reads("/feed.rss?c"), 1U);
}

}  // namespace
