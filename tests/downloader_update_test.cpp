// SPDX-License-Identifier: MIT
// The downloader update: a private virtual environment with yt-dlp from a package index on
// loopback (a stand-in wheel built for the test), never from the internet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "download/downloader_tools.h"
#include "platform/child_process.h"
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
         {Case{"2023.03.04", true}, Case{"2025.11.11", true}, Case{"2025.11.12", false},
          Case{"2025.12.07.1", false}, Case{"", true}, Case{"nightly", true}}) {
        EXPECT_EQ(TooOldForYouTube(c.version), c.tooOld) << c.version;
    }
    EXPECT_EQ(YtDlpVersion("/no/such/python"), "");
    EXPECT_EQ(YtDlpVersion("/bin/false"), "");
}

class DownloaderUpdateTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = platform::MakePrivateFolder("/tmp");
        // pip's scratch folders land in TMPDIR: a private one shows whether any stay.
        m_tmp = m_dir + "tmp";
        std::filesystem::create_directory(m_tmp);
        const char* old = getenv("TMPDIR");
        m_oldTmp = old != nullptr ? old : "";
        setenv("TMPDIR", m_tmp.c_str(), 1);
        // Whether the update brings deno depends on the runtimes on PATH: the test says which.
        const char* path = getenv("PATH");
        m_oldPath = path != nullptr ? path : "";
        m_withNode = m_dir + "with-node";
        std::filesystem::create_directory(m_withNode);
        platform::WriteWholeFile(m_withNode + "/node", std::string("#!/bin/sh\necho v22.3.0\n"));
        std::filesystem::permissions(m_withNode + "/node", std::filesystem::perms::owner_all);
        setenv("PATH", m_tmp.c_str(), 1);  // no runtime there
    }
    void TearDown() override
    {
        setenv("PATH", m_oldPath.c_str(), 1);
        if (m_oldTmp.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", m_oldTmp.c_str(), 1);
        }
        platform::RemoveTree(m_dir);
    }

    /// Runs an update against index; cancels it when a line holding cancelAt comes.
    UpdateResult Update(const LocalService& index, std::vector<std::string>& lines,
                        const std::string& cancelAt = {})
    {
        return Update(index.port(), lines, cancelAt);
    }
    UpdateResult Update(int port, std::vector<std::string>& lines, const std::string& cancelAt = {})
    {
        std::atomic<bool> cancel{false};
        std::mutex mutex;
        return UpdateDownloader(
            "/usr/bin/python3", Folder(), "http://127.0.0.1:" + std::to_string(port) + "/simple/",
            [&](const std::string& line) {
                const std::lock_guard lock(mutex);
                lines.push_back(line);
                if (!cancelAt.empty() && line.find(cancelAt) != std::string::npos) {
                    cancel.store(true);
                }
            },
            cancel);
    }

    std::string Folder() const { return m_dir + "data/korvana/yt-dlp"; }

    /// What stays beside the environment and in TMPDIR after an update: nothing.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> left;
        for (const std::string& folder : {m_dir + "data/korvana", m_tmp}) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                if (entry.path().filename() != "yt-dlp") {
                    left.push_back(entry.path().string());
                }
            }
        }
        return left;
    }

    std::string m_dir;
    std::string m_tmp;
    std::string m_oldTmp;
    std::string m_oldPath;
    std::string m_withNode;  ///< a folder with a node new enough for yt-dlp
};

bool Imports(const std::string& python, const std::string& module)
{
    const std::atomic<bool> never{false};
    return platform::RunStep({python, "-c", "import " + module}, {}, never,
                             std::chrono::seconds(30), false)
        .succeeded;
}

TEST_F(DownloaderUpdateTest, ANewerYtDlpIsSwitchedInWholeAndAnythingElseKeepsTheOld)
{
    // An index without yt-dlp: pip says so, and no half-made environment is left.
    LocalService empty(KORVANA_PACKAGE_INDEX, {m_dir + "empty", "2099.1.1", "--empty"});
    std::vector<std::string> lines;
    const UpdateResult failed = Update(empty, lines);
    EXPECT_FALSE(failed.updated);
    EXPECT_NE(failed.reason.find("yt-dlp"), std::string::npos) << failed.reason;
    EXPECT_FALSE(platform::PathExists(Folder()));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});

    LocalService index(KORVANA_PACKAGE_INDEX, {m_dir + "index", "2099.1.1"});
    lines.clear();
    const UpdateResult updated = Update(index, lines);
    ASSERT_TRUE(updated.updated) << updated.reason;
    EXPECT_EQ(updated.python, Folder() + "/bin/python3");
    EXPECT_EQ(updated.version, "2099.1.1");
    EXPECT_EQ(YtDlpVersion(updated.python), "2099.1.1");
    bool saidInstalled = false;
    for (const std::string& line : lines) {
        saidInstalled = saidInstalled || line.find("Successfully installed") != std::string::npos;
    }
    EXPECT_TRUE(saidInstalled) << "pip's progress reaches the caller";
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    // With no runtime on PATH, deno comes into the environment, and yt-dlp's extras with it.
    EXPECT_TRUE(Imports(updated.python, "yt_dlp_ejs"));
    EXPECT_EQ(updated.runtime, (JsRuntime{"deno", "2.5.0", Folder() + "/bin/deno"}));
    EXPECT_EQ(JsRuntimeFor(updated.python), updated.runtime);

    // What must not replace a working downloader: nothing to install, a package that is not
    // a downloader, a source archive (its setup code never runs), a cancel mid-way.
    LocalService hollow(KORVANA_PACKAGE_INDEX, {m_dir + "hollow", "2099.3.3", "--hollow"});
    LocalService sdist(KORVANA_PACKAGE_INDEX, {m_dir + "sdist", "2099.3.3", "--sdist"});
    LocalService newer(KORVANA_PACKAGE_INDEX, {m_dir + "newer", "2099.2.2"});
    struct Case {
        const char* what;
        const LocalService& index;
        const char* cancelAt;
    };
    for (const Case& c : {Case{"empty", empty, ""}, Case{"hollow", hollow, ""},
                          Case{"sdist", sdist, ""}, Case{"cancelled", newer, "Collecting"}}) {
        lines.clear();
        const UpdateResult kept = Update(c.index, lines, c.cancelAt);
        EXPECT_FALSE(kept.updated) << c.what;
        EXPECT_FALSE(kept.reason.empty()) << c.what;
        EXPECT_FALSE(kept.indexUnreachable) << c.what;  // the index answered every time
        EXPECT_EQ(YtDlpVersion(updated.python), "2099.1.1") << c.what;
        EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << c.what;
    }
    EXPECT_FALSE(platform::PathExists(m_dir + "sdist/setup-ran")) << "a source archive ran";

    // No index to reach: said as such, not as pip's "no matching distribution".
    lines.clear();
    const UpdateResult offline = Update(ClosedPort(), lines);
    EXPECT_FALSE(offline.updated);
    EXPECT_TRUE(offline.indexUnreachable) << offline.reason;
    EXPECT_EQ(YtDlpVersion(updated.python), "2099.1.1");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});

    // A node on PATH serves as it is: no deno is brought.
    setenv("PATH", m_withNode.c_str(), 1);
    lines.clear();
    const UpdateResult again = Update(newer, lines);
    ASSERT_TRUE(again.updated) << again.reason;
    EXPECT_EQ(again.python, updated.python);
    EXPECT_EQ(YtDlpVersion(again.python), "2099.2.2");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_TRUE(Imports(again.python, "yt_dlp_ejs"));
    EXPECT_FALSE(platform::PathExists(Folder() + "/bin/deno"));
    EXPECT_EQ(again.runtime, (JsRuntime{"node", "22.3.0", m_withNode + "/node"}));
}

// Without its interpreter the update says so in the words the plain sentence is made from,
// and leaves nothing behind.
TEST_F(DownloaderUpdateTest, WithoutAnInterpreterTheUpdateSaysItIsNotThere)
{
    std::atomic<bool> cancel{false};
    const UpdateResult missing =
        UpdateDownloader("/nonexistent/python3", Folder(), "http://127.0.0.1:9/", {}, cancel);
    EXPECT_FALSE(missing.updated);
    EXPECT_EQ(missing.reason, "the interpreter /nonexistent/python3 was not found");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace
