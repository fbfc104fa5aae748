// SPDX-License-Identifier: MIT
// The downloader update: a private virtual environment with yt-dlp from a package index on
// loopback (a stand-in wheel built for the test), never from the internet.
#include <gtest/gtest.h>

#include <mutex>

#include "download/downloader_tools.h"
#include "platform/files.h"
#include "tests/local_service.h"

namespace {

TEST(DownloaderToolsTest, VersionsAndTheirAge)
{
    struct Case {
        const char* version;
        bool tooOld;
    };
    for (const Case& c :
         {Case{"2023.03.04", true}, Case{"2024.07.24", true}, Case{"2024.07.25", false},
          Case{"2025.01.02.1", false}, Case{"", true}, Case{"nightly", true}}) {
        EXPECT_EQ(TooOldForYouTube(c.version), c.tooOld) << c.version;
    }
    EXPECT_EQ(YtDlpVersion("/no/such/python"), "");
    EXPECT_EQ(YtDlpVersion("/bin/false"), "");
}

class DownloaderUpdateTest : public testing::Test {
protected:
    void SetUp() override { m_dir = platform::MakePrivateFolder("/tmp"); }
    void TearDown() override { platform::RemoveTree(m_dir); }

    UpdateResult Update(const LocalService& index, std::vector<std::string>& lines)
    {
        const std::atomic<bool> cancel{false};
        std::mutex mutex;
        return UpdateDownloader(
            "/usr/bin/python3", m_dir + "data/korvana/yt-dlp",
            "http://127.0.0.1:" + std::to_string(index.port()) + "/simple/",
            [&](const std::string& line) {
                const std::lock_guard lock(mutex);
                lines.push_back(line);
            },
            cancel);
    }

    std::string m_dir;
};

TEST_F(DownloaderUpdateTest, ANewerYtDlpLandsInAPrivateEnvironmentAndAFailureKeepsTheOld)
{
    // An index without yt-dlp: pip says so, and no half-made environment is left.
    LocalService empty(KORVANA_PACKAGE_INDEX, {m_dir + "empty", "2099.1.1", "--empty"});
    std::vector<std::string> lines;
    UpdateResult failed = Update(empty, lines);
    EXPECT_FALSE(failed.updated);
    EXPECT_NE(failed.reason.find("yt-dlp"), std::string::npos) << failed.reason;
    EXPECT_FALSE(platform::PathExists(m_dir + "data/korvana/yt-dlp"));

    LocalService index(KORVANA_PACKAGE_INDEX, {m_dir + "index", "2099.1.1"});
    lines.clear();
    const UpdateResult updated = Update(index, lines);
    ASSERT_TRUE(updated.updated) << updated.reason;
    EXPECT_EQ(updated.python, m_dir + "data/korvana/yt-dlp/bin/python3");
    EXPECT_EQ(updated.version, "2099.1.1");
    EXPECT_EQ(YtDlpVersion(updated.python), "2099.1.1");
    bool saidInstalled = false;
    for (const std::string& line : lines) {
        saidInstalled = saidInstalled || line.find("Successfully installed") != std::string::npos;
    }
    EXPECT_TRUE(saidInstalled) << "pip's progress reaches the caller";

    // Updating again when the index has nothing newer: the environment stays as it was.
    const UpdateResult again = Update(empty, lines);
    EXPECT_EQ(again.version, "2099.1.1") << again.reason;
    EXPECT_EQ(YtDlpVersion(updated.python), "2099.1.1");
}

}  // namespace
