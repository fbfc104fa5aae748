// SPDX-License-Identifier: MIT
// The PeerTube source: its reply reader on real recorded replies, the numbers it derives, and
// the back-end against the local service's PeerTube interface.
#include <gtest/gtest.h>

#include <future>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/http.h"
#include "platform/settings.h"
#include "search/peertube_backend.h"
#include "search/peertube_reply.h"
#include "search/result_rows.h"
#include "search/search_job.h"
#include "tests/local_service.h"

namespace {

// Reads in binary so the recorded bytes reach the parser unchanged. A file that cannot be opened
// gives an empty string, not an error, so it is left to the caller's check on the parsed list to
// notice.
std::string ReadFixture(const std::string& name)
{
    std::ifstream file(std::string(KORVANA_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(PeerTubeReplyTest, DatesVotesAndAddresses)
{
    // Both sides are text because the reader hands seconds on as a string, where an empty one
    // means the time is unknown. "0" is therefore a real date, the first second of 1970, and must
    // not be confused with "".
    struct DateCase {
        const char* text;
        const char* seconds;
    };
    // The first four rows name one instant. The zone offset is subtracted, so 15:21:31 at +02:00
    // and 08:21:31.5 at -05:00 both become 13:21:31 UTC, and the fraction is dropped, not rounded.
    for (const DateCase& c : {
             DateCase{"2018-05-16T13:21:31.487Z", "1526476891"},
             DateCase{"2018-05-16T13:21:31Z", "1526476891"},
             DateCase{"2018-05-16T15:21:31+02:00", "1526476891"},
             DateCase{"2018-05-16T08:21:31.5-05:00", "1526476891"},
             DateCase{"2000-02-29T00:00:00Z", "951782400"},
             DateCase{"1970-01-01T00:00:00.000Z", "0"},
             DateCase{"1969-12-31T23:59:59Z", ""},  // a placeholder, not a date
             DateCase{"2018-05-16", ""},
             DateCase{"2018-13-16T13:21:31Z", ""},
             DateCase{"2018-05-16T13:21:31", ""},  // no zone: unknown time
             DateCase{"", ""},
         }) {
        // The input is streamed into the message because the loop shares one check, and a failure
        // would otherwise not say which row it came from.
        EXPECT_EQ(EpochSecondsFromIso8601(c.text), c.seconds) << c.text;
    }
    // The seconds read back as the day the service gave.
    EXPECT_EQ(DateCell(EpochSecondsFromIso8601("2021-08-09T17:24:17.780Z")), "08/09/2021");

    // The rating is the share of likes scaled to five, with at most two decimals and no trailing
    // zeros. 19 likes and 1 dislike give 5 * 19 / 20 = 4.75, and 1 against 2 gives 1.666..., shown
    // as 1.67. With no votes the share is undefined, so the text is empty, which differs from the
    // "0" of four dislikes.
    struct VoteCase {
        std::int64_t likes;
        std::int64_t dislikes;
        const char* rating;
    };
    for (const VoteCase& c :
         {VoteCase{0, 0, ""}, VoteCase{3, 0, "5"}, VoteCase{0, 4, "0"}, VoteCase{19, 1, "4.75"},
          VoteCase{1, 2, "1.67"}, VoteCase{9, 1, "4.5"}}) {
        EXPECT_EQ(RatingFromVotes(c.likes, c.dislikes), c.rating) << c.likes << "/" << c.dislikes;
    }

    // The base address ends in a slash and the result must not double it. Within the words, & and
    // # have to be escaped, or the first would start a new parameter and the second would cut the
    // query off as a fragment.
    EXPECT_EQ(PeerTubeSearchAddress("https://framatube.org/", "fsf & gnu#1"),
              "https://framatube.org/api/v1/search/videos?search=fsf%20%26%20gnu%231"
              "&start=0&count=100");
    // The more specific detail wins over the title, and the title stands in only when there is no
    // detail. A body that is not JSON gives an empty text, which the back-end tests below rely on
    // to tell a service's own refusal from a gateway's page.
    EXPECT_EQ(PeerTubeErrorText(R"({"title":"Bad Request","detail":"Incorrect count"})"),
              "Incorrect count");
    EXPECT_EQ(PeerTubeErrorText(R"({"title":"Too many requests"})"), "Too many requests");
    EXPECT_EQ(PeerTubeErrorText("<html>busy</html>"), "");
}

TEST(PeerTubeReplyTest, WhatIsNotAVideoListIsNoAnswerAndBadItemsAreSkipped)
{
    // These three give no list at all, which is different from a list with no videos: text that is
    // not JSON, an object without "data", and an array where the object should be.
    EXPECT_FALSE(ParsePeerTubeVideos("<html></html>", "https://a.example"));
    EXPECT_FALSE(ParsePeerTubeVideos(R"({"total": 0})", "https://a.example"));
    EXPECT_FALSE(ParsePeerTubeVideos(R"([1, 2])", "https://a.example"));
    // The delimiter J is needed because the text contains a parenthesis followed by a quote, in
    // alert(1)", which would end a plain raw string. Of the four items the first is not an object,
    // the second has a page address that is not a web address, and the third has no uuid. Only the
    // fourth has both things a row cannot do without.
    const auto records = ParsePeerTubeVideos(
        R"J({"total": 4, "data": [
            7,
            {"uuid": "no-page", "name": "x", "url": "javascript:alert(1)"},
            {"name": "no id", "url": "https://a.example/w/1"},
            {"uuid": "u1", "name": 5, "duration": "long", "likes": -1, "dislikes": 0,
             "publishedAt": null, "url": "https://a.example/w/u1", "thumbnailPath": "/t/1.jpg"}
        ]})J",
        "https://a.example/");
    ASSERT_TRUE(records);
    // The size is asserted, not expected, because front() on an empty list is undefined behaviour.
    ASSERT_EQ(records->size(), 1u);
    const VideoRecord& r = records->front();
    EXPECT_EQ(r.id, "u1");
    // An optional field of the wrong kind empties its own cell and keeps the record: a number as
    // name, a word as duration, a negative like count and a null date all end as "".
    EXPECT_EQ(r.title, "");
    EXPECT_EQ(r.lengthSeconds, "");
    EXPECT_EQ(r.ratingAvg, "");
    EXPECT_EQ(r.uploadTime, "");
    // The picture's path is relative here, so it is joined to the address passed to the parser,
    // whose closing slash must not appear twice.
    EXPECT_EQ(r.thumbnailUrl, "https://a.example/t/1.jpg");
    EXPECT_EQ(r.type, "PeerTube");
}

// Replies recorded from framatube.org (an instance) and sepiasearch.org (the global index).
TEST(PeerTubeReplyTest, RealRepliesOfAnInstanceAndOfSepiaSearch)
{
    // Without the recordings there is nothing to compare against, so the test is reported as
    // skipped and not as failed.
    if (!std::filesystem::exists(KORVANA_FIXTURES)) {
        GTEST_SKIP() << "recorded replies not found at " << KORVANA_FIXTURES;
    }
    const auto instance = ParsePeerTubeVideos(
        ReadFixture("framatube-search-videos-fsf-start0-count12.json"), "https://framatube.org");
    ASSERT_TRUE(instance);
    // The checks below use front() and the second element, so the count has to hold before they
    // run.
    ASSERT_EQ(instance->size(), 12u);
    const VideoRecord& first = instance->front();
    EXPECT_EQ(first.id, "9cb99a6e-b1e2-4636-8a22-f746c0244227");
    EXPECT_EQ(first.title, "02.02 La formalisation du logiciel Libre : RMS, FSF / GNU");
    EXPECT_EQ(first.lengthSeconds, "225");
    EXPECT_EQ(first.ratingAvg, "");  // no votes
    EXPECT_EQ(DateCell(first.uploadTime), "05/16/2018");
    EXPECT_EQ(first.url, "https://framatube.org/videos/watch/9cb99a6e-b1e2-4636-8a22-f746c0244227");
    EXPECT_EQ(
        first.thumbnailUrl,
        "https://framatube.org/lazy-static/thumbnails/cf80ddc5-82ca-4343-8ed3-f06a12117bb4.jpg");
    EXPECT_EQ((*instance)[1].ratingAvg, "5");  // three likes, none against

    const auto index =
        ParsePeerTubeVideos(ReadFixture("sepiasearch-search-videos-kde-start0-count12.json"),
                            "https://sepiasearch.org");
    ASSERT_TRUE(index);
    ASSERT_EQ(index->size(), 12u);
    // The index names each video's own instance for its picture, not itself.
    for (const VideoRecord& r : *index) {
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the address begins with this prefix.
        EXPECT_EQ(r.thumbnailUrl.rfind("https://tube.kockatoo.org/lazy-static/", 0), 0u)
            << r.thumbnailUrl;
    }
    EXPECT_EQ(index->front().title, "KDE Gear \u2699\ufe0f 21.08: An imaginary ad for Konsole");
}

// WaitBefore tells how long to hold back a call and Made records that it took place, so the two
// are used in pairs. The time is passed in, which lets the test move through ten seconds without
// sleeping.
TEST(CallWindowTest, FiftyCallsInTenSecondsThenWait)
{
    using namespace std::chrono_literals;
    CallWindow window(50, 10s);
    // The hour keeps the start well clear of the clock's zero, so that looking ten seconds back
    // still gives a time after it.
    const auto t0 = CallWindow::Clock::time_point{} + 1h;
    // The calls are 10 ms apart, so the fiftieth falls at t0 + 490 ms and is still within the
    // limit. From then on the window is full.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(window.WaitBefore(t0 + i * 10ms), 0s) << i;
        window.Made(t0 + i * 10ms);
    }
    EXPECT_EQ(window.WaitBefore(t0 + 1s), 9s);  // the first call leaves the window at t0 + 10 s
    EXPECT_EQ(window.WaitBefore(t0 + 9990ms), 10ms);
    // The edge counts as outside: a call exactly ten seconds old no longer fills a place, which
    // leaves 49 and lets the next one go at once.
    EXPECT_EQ(window.WaitBefore(t0 + 10s), 0s);
}

class PeerTubeBackendTest : public testing::Test {
protected:
    // Paths are built as m_dir + name with no separator, so this relies on the folder's name
    // ending in a slash.
    void SetUp() override { m_dir = platform::MakePrivateFolder("/tmp"); }
    void TearDown() override { platform::RemoveTree(m_dir); }

    // Calls the back-end directly and blocks until it has an outcome. The cancel flag is never set
    // here, so a search made this way ends only by an answer or a failure.
    static SearchOutcome Search(const LocalService& service, const std::string& words)
    {
        const std::atomic<bool> cancel{false};
        return PeerTubeBackend("http://" + service.host()).Search({words, ""}, cancel);
    }
    std::string Reply(const std::string& name, const std::string& body) const
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // service given the returned path therefore finds the complete reply.
        std::ofstream(m_dir + name, std::ios::binary) << body;
        return m_dir + name;
    }

    std::string m_dir;
};

TEST_F(PeerTubeBackendTest, TheLocalInstanceAnswersWithItsVideos)
{
    LocalService service({"--catalog", KORVANA_CATALOG});
    const SearchOutcome outcome = Search(service, "sea");
    ASSERT_FALSE(outcome.error.Failed()) << DescribeSearchError(outcome.error);
    ASSERT_FALSE(outcome.records.empty());
    const VideoRecord& r = outcome.records.front();
    EXPECT_EQ(r.id, "dQw4w9WgXcQ");
    EXPECT_EQ(r.title, "Sunrise over the harbour");
    EXPECT_EQ(r.lengthSeconds, "215");
    EXPECT_EQ(r.ratingAvg, "4.75");
    // This is midnight UTC on 1 January 2007, as epoch seconds in text.
    EXPECT_EQ(r.uploadTime, "1167609600");
    EXPECT_EQ(r.url, "http://" + service.host() + "/watch?v=dQw4w9WgXcQ");
    EXPECT_EQ(r.thumbnailUrl, "http://" + service.host() + "/thumb/dQw4w9WgXcQ.jpg");

    // The instance also describes a video with its files, as PeerTube's API does.
    std::string video;
    platform::HttpFetch("http://" + service.host() + "/api/v1/videos/dQw4w9WgXcQ",
                        [&video](const char* data, std::size_t size) {
                            // The body may arrive in several pieces and is not a terminated
                            // string, so each piece is appended by its size.
                            video.append(data, size);
                            return true;
                        },
                        {});
    // The match is on the exact text, including the space after the colon, so a change in how the
    // local service lays out its JSON fails here too.
    EXPECT_NE(video.find("\"fileUrl\": \"http://" + service.host() + "/media/dQw4w9WgXcQ.mp4\""),
              std::string::npos)
        << video;

    Settings settings;
    // The part after "peertube:" is the instance's address. An empty one, or one with a scheme
    // such as file:, gives a null back-end, so callers have to check before they search.
    const auto backend = MakeSearchBackend("peertube:http://" + service.host(), settings);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(MakeSearchBackend("peertube:", settings), nullptr);
    EXPECT_EQ(MakeSearchBackend("peertube:file:///etc", settings), nullptr);
}

TEST_F(PeerTubeBackendTest, RefusalsKeepTheServicesOwnWords)
{
    // The three services below separate the kinds of failure. An error status with a readable
    // detail is a ServiceError carrying that text, an error status with an HTML body is an
    // HttpStatus, and a page without an error status is NotAResult.
    LocalService problem(
        {"--reply-file",
         Reply("problem.json", R"({"title":"Bad Request","status":400,)"
                               R"("detail":"Incorrect request parameters: search"})"),
         "--reply-status", "400"});
    const SearchOutcome refused = Search(problem, "x");
    EXPECT_EQ(refused.error.failure, SearchFailure::ServiceError);
    EXPECT_EQ(refused.error.httpStatus, 400);
    EXPECT_EQ(refused.error.detail, "Incorrect request parameters: search");

    LocalService gateway({"--reply-file", Reply("gateway.html", "<html>Bad gateway</html>"),
                          "--reply-status", "502"});
    const SearchOutcome broken = Search(gateway, "x");
    EXPECT_EQ(broken.error.failure, SearchFailure::HttpStatus);
    EXPECT_EQ(broken.error.httpStatus, 502);

    LocalService page({"--reply-file", Reply("page.html", "<html>Welcome</html>")});
    EXPECT_EQ(Search(page, "x").error.failure, SearchFailure::NotAResult);
}

TEST_F(PeerTubeBackendTest, RetryAfterIsWaitedOutOnceAndACancelEndsTheWait)
{
    // The service gives this same answer to each request, so a back-end that kept on retrying
    // would never return from the first search.
    const std::string busy =
        Reply("busy.json", R"({"title":"Too many requests, please retry later."})");
    LocalService limited({"--reply-file", busy, "--reply-status", "429", "--retry-after", "1"});
    auto start = std::chrono::steady_clock::now();
    const SearchOutcome outcome = Search(limited, "x");
    // Only the lower bound is checked: the search must have sat out the one second asked for
    // before it gave back the second refusal.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(outcome.error.failure, SearchFailure::ServiceError);
    EXPECT_EQ(outcome.error.httpStatus, 429);
    EXPECT_EQ(outcome.error.detail, "Too many requests, please retry later.");

    // Ten seconds is far longer than the two allowed below, so the search can pass only if the
    // cancel interrupts the wait.
    LocalService patient({"--reply-file", busy, "--reply-status", "429", "--retry-after", "10"});
    Settings settings;
    std::atomic<bool> cancel{false};
    // The lambda holds cancel, patient and settings by reference. That works because the future is
    // declared after them: it is destroyed first, and its destructor waits for the task to finish.
    auto job = std::async(std::launch::async, [&] {
        return RunSearchJob(MakeSearchBackend("peertube:http://" + patient.host(), settings),
                            {"x", ""}, cancel);
    });
    // Gives the search time to receive its 429 and begin waiting, so that the cancel meets the
    // wait and not the request.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    start = std::chrono::steady_clock::now();
    cancel.store(true);
    EXPECT_EQ(job.get().error.failure, SearchFailure::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
