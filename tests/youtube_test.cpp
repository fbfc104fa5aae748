// SPDX-License-Identifier: MIT
// The YouTube source: search.py's lines read into records, and the back-end driving a
// stand-in for search.py (the real one is tested with a recorded answer in search_py_test.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "platform/settings.h"
#include "search/search_job.h"
#include "search/youtube_backend.h"

namespace {

// Feeds search output to the line parser as plain text, then runs the back-end against small
// Python scripts that take the place of search.py. The parser test needs no process or folder. The
// fixture tests write a script into a fresh folder, pass that folder in the request and inspect
// the returned SearchOutcome, so arguments, exit status and error output are checked across a real
// child process. The last test goes through RunSearchJob on a second thread, to cancel a search
// while it runs.
TEST(YouTubeLinesTest, EachGoodLineIsAVideo)
{
    const auto records = ParseSearchLines(
        R"({"id": "a1", "title": "Cats \u2764", "url": "https://www.youtube.com/watch?v=a1", )"
        R"("duration": 212, "thumbnail": "https://i.ytimg.com/vi/a1/hqdefault.jpg", "timestamp": null, )"
        R"("date_approximate": true})"
        "\n"
        "WARNING: not json\n"
        R"({"id": "", "url": "https://x/"})"
        "\n"
        R"J({"id": "b2", "url": "javascript:alert(1)"})J"
        "\n"
        R"({"id": "c3", "title": 7, "url": "https://www.youtube.com/watch?v=c3", "duration": -1, )"
        R"("thumbnail": "file:///etc/passwd", "timestamp": 1700000000, "date_approximate": true})");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, "a1");
    // The raw string hands the parser a JSON escape, while this literal is already the character
    // itself, so equality shows that the escape was decoded.
    EXPECT_EQ(records[0].title, "Cats \u2764");
    EXPECT_EQ(records[0].lengthSeconds, "212");
    EXPECT_EQ(records[0].ratingAvg, "");
    EXPECT_EQ(records[0].uploadTime, "");  // the flat search gives no date: none is made up
    EXPECT_EQ(records[0].thumbnailUrl, "https://i.ytimg.com/vi/a1/hqdefault.jpg");
    EXPECT_EQ(records[0].type, "YouTube");
    EXPECT_EQ(records[1].title, "");
    // A duration of -1 becomes empty text, just as the numeric title 7 does: a bad optional field
    // is blanked and the record stays, whereas an empty id or a javascript: address drops the
    // whole line.
    EXPECT_EQ(records[1].lengthSeconds, "");
    EXPECT_EQ(records[1].thumbnailUrl, "");  // only web addresses are fetched
    EXPECT_EQ(records[1].uploadTime, "1700000000");
    // A date guessed from a video's age says so; no date is no guess.
    EXPECT_TRUE(records[1].dateApproximate);
    // The input says date_approximate is true here too, but its timestamp is null, so the flag is
    // cleared.
    EXPECT_FALSE(records[0].dateApproximate);
}

class YouTubeBackendTest : public testing::Test {
protected:
    void SetUp() override { m_dir = platform::MakePrivateFolder("/tmp"); }
    void TearDown() override { platform::RemoveTree(m_dir); }

    /// Puts a stand-in search.py into the Workspace.
    void StandIn(const std::string& body) const
    {
        // The temporary stream closes at the end of this statement, so the script is completely on
        // disk before a search starts. Opening it truncates the old one, which lets a test call
        // this repeatedly. The name is appended directly, so m_dir must end in a slash.
        std::ofstream(m_dir + "search.py") << "import sys, time\n" << body << "\n";
    }
    SearchOutcome Search(const std::string& words, const std::string& python = "/usr/bin/python3")
    {
        const std::atomic<bool> cancel{false};
        return YouTubeBackend(python, "browser:firefox").Search({words, m_dir}, cancel);
    }

    std::string m_dir;
};

TEST_F(YouTubeBackendTest, TheWordsGoAsOneArgumentAndTheLinesComeBack)
{
    StandIn(R"(import json
print(json.dumps({"id": "x", "title": "|".join(sys.argv[1:]),
                  "url": "https://www.youtube.com/watch?v=x"})))");
    const SearchOutcome outcome = Search("-rf cats & dogs");
    ASSERT_FALSE(outcome.error.Failed()) << DescribeSearchError(outcome.error);
    ASSERT_EQ(outcome.records.size(), 1u);
    // The script joins its arguments with bars, so the spaces and the ampersand inside the last
    // part prove that no shell split the words. The -- before them keeps -rf from being read as an
    // option.
    EXPECT_EQ(outcome.records[0].title, "--cookies-from-browser|firefox|--|-rf cats & dogs");
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
        EXPECT_NE(entry.path().extension(), ".err") << entry.path() << " left behind";
    }
    EXPECT_FALSE(outcome.more) << "one video is no full page";

    // A next page starts where the last ended; YouTube's own filters go as its filter code.
    SearchRequest request{"cats", m_dir};
    request.start = 100;
    request.filters = {SearchOrder::Newest, DurationFilter::Long, PublishedFilter::Any};
    const std::atomic<bool> cancel{false};
    const SearchOutcome next = YouTubeBackend("/usr/bin/python3", "").Search(request, cancel);
    ASSERT_EQ(next.records.size(), 1u) << DescribeSearchError(next.error);
    // With an empty cookie setting the cookie option disappears altogether, and the start and
    // filter options still come before the --.
    EXPECT_EQ(next.records[0].title, "--start|100|--filter|EgQQARgC|--|cats");
}

TEST_F(YouTubeBackendTest, FailuresKeepTheSearchsOwnWords)
{
    StandIn(
        "sys.stderr.write('WARNING: x\\nsearch.py: Sign in to confirm you are not a bot\\n')\n"
        "sys.exit(1)");
    const SearchOutcome refused = Search("cats");
    EXPECT_EQ(refused.error.failure, SearchFailure::ServiceError);
    // Of the two error lines only the last is kept, without its search.py: prefix.
    EXPECT_EQ(refused.error.detail, "Sign in to confirm you are not a bot");

    StandIn("raise SystemExit(3)");
    // A status of 3 with nothing on the error output counts as Broken, unlike status 1 with a
    // message above.
    EXPECT_EQ(Search("cats").error.failure, SearchFailure::Broken);

    const SearchOutcome missing = Search("cats", m_dir + "no-python");
    EXPECT_EQ(missing.error.failure, SearchFailure::Broken);
    EXPECT_EQ(missing.error.detail, "the interpreter " + m_dir + "no-python was not found");
}

TEST_F(YouTubeBackendTest, ACancelEndsAHangingSearchSoon)
{
    StandIn("time.sleep(60)");
    Settings settings;
    std::atomic<bool> cancel{false};
    // The lambda borrows settings and cancel by reference. Both are declared before job, whose
    // destructor waits for the thread, so they outlive it even if the test leaves early.
    auto job = std::async(std::launch::async, [&] {
        return RunSearchJob(MakeSearchBackend("youtube", settings), {"cats", m_dir}, cancel);
    });
    // Gives the script time to reach its sleep, so that the cancel meets a running search.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    cancel.store(true);
    EXPECT_EQ(job.get().error.failure, SearchFailure::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
