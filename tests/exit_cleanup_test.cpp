// SPDX-License-Identifier: MIT
// A signal while a finished video is being copied into the user's folder (another file system):
// the half copy goes, the whole one is kept out of the Workspace's removal, and where it is
// kept is said.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/exit_cleanup.h"
#include "platform/files.h"

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ExitCleanupTest, ASignalDuringAMoveKeepsTheVideoAndLeavesNoHalfCopy)
{
    const std::string root = platform::MakePrivateFolder("/tmp");
    const std::string workspace = root + "korvana-work/";
    const std::string folder = root + "Videos/";
    std::filesystem::create_directories(workspace);
    std::filesystem::create_directories(folder);
    const std::string complete = workspace + "download.mp4";
    const std::string partial = folder + ".korvana-AbC123";
    std::ofstream(complete, std::ios::binary) << std::string(100000, 'v');
    std::ofstream(partial, std::ios::binary) << std::string(40000, 'v');
    const std::string errors = root + "stderr";

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::freopen(errors.c_str(), "w", stderr);
        setenv("TMPDIR", root.c_str(), 1);
        exit_cleanup::Install();
        exit_cleanup::SetWorkspace(workspace);
        exit_cleanup::BeginMove(partial, complete);
        (void)!write(ready[1], "r", 1);
        for (;;) {
            pause();
        }
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

    EXPECT_FALSE(platform::PathExists(partial)) << "the half copy is left in the folder";
    EXPECT_FALSE(platform::PathExists(workspace));
    const std::string said = ReadAll(errors);
    const std::string mark = "it is kept at ";
    ASSERT_NE(said.find(mark), std::string::npos) << said;
    std::string kept = said.substr(said.find(mark) + mark.size());
    kept.erase(kept.find_last_not_of('\n') + 1);
    EXPECT_EQ(kept.rfind(root, 0), 0u) << kept;
    EXPECT_EQ(ReadAll(kept), std::string(100000, 'v')) << "the whole video is kept";
    close(ready[0]);
    close(ready[1]);
    platform::RemoveTree(root);
}

// What a started program inherits: were the exit signals blocked in Korvana, a downloader or a
// viewer it starts could not be stopped gently (its mask would block TERM and INT too).
TEST(ExitCleanupTest, AStartedProgramBlocksNoSignal)
{
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        exit_cleanup::Install();
        dup2(report[1], 1);
        // Not through a shell: dash clears its mask at start.
        execl("/bin/grep", "grep", "SigBlk", "/proc/self/status", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(report[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got = 0; (got = read(report[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(said, "SigBlk:\t0000000000000000\n");
}

}  // namespace
