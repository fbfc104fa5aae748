// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/embedded.h"
#include "platform/files.h"
#include "platform/workspace.h"

namespace {

// Runs Workspace and RemoveLeftovers against real folders on disk. The fixture points TMPDIR at a
// private folder for each test, so that workspaces land there and whatever a test leaves in it
// goes at the end. The tests unpack a table of files cut from one block of bytes, read the tree
// back with ReadAll and ListFiles, and compare it with the table. The last test sets up a dead
// run, a living one and foreign files side by side, and checks which of them the clean-up takes.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file below root, as paths relative to it.
void ListFiles(const std::string& root, const std::string& relative, std::set<std::string>& out)
{
    DIR* dir = opendir((root + relative).c_str());
    // A fatal assertion returns from the function it stands in, which must therefore return void;
    // that is why the result goes out through a parameter.
    ASSERT_NE(dir, nullptr);
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st {};
        // lstat does not follow links, so a link to a folder is listed as an entry and cannot send
        // the recursion out of the tree or round in a circle.
        lstat((root + relative + name).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            ListFiles(root, relative + name + "/", out);
        } else {
            out.insert(relative + name);
        }
    }
    closedir(dir);
}

class WorkspaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The path comes back with a slash at its end; the tests append names to it directly.
        m_tmp = platform::MakePrivateFolder("/tmp");
        setenv("TMPDIR", m_tmp.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("TMPDIR");
        platform::RemoveTree(m_tmp);
    }
    std::string m_tmp;
};

}  // namespace

TEST_F(WorkspaceTest, HoldsExactlyThePayloadByteForByteInAPrivateFolder)
{
    Workspace ws;
    ASSERT_TRUE(ws.Create(payload::Files(), payload::Block()));
    ASSERT_EQ(ws.Path().rfind(m_tmp, 0), 0u);
    EXPECT_EQ(ws.Path().back(), '/');
    EXPECT_EQ(ws.StartDirectory(), platform::CurrentDirectory());
    EXPECT_EQ(ws.File("search.xml"), ws.Path() + "search.xml");

    struct stat st {};
    ASSERT_EQ(stat(ws.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::set<std::string> expected;
    for (const EmbeddedFile& file : payload::Files()) {
        expected.insert(file.path);
        const std::string data(payload::Block().data() + file.offset, file.size);
        EXPECT_EQ(ReadAll(ws.Path() + file.path), data) << file.path;
    }
    EXPECT_TRUE(expected.count("download.py"));
    expected.insert(".owner");  // who made it, for the clean-up of a later run
    std::set<std::string> found;
    ListFiles(ws.Path(), "", found);
    // Comparing whole sets catches a file too many as well as one missing.
    EXPECT_EQ(found, expected);

    ws.Remove();
    EXPECT_NE(stat((m_tmp + "korvana").c_str(), &st), 0);
    EXPECT_TRUE(ws.Path().empty());
}

TEST_F(WorkspaceTest, WritesNestedFilesInTableOrder)
{
    const char block[] = "onetwothree";
    const EmbeddedFile files[] = {{"Lib/encodings/a.pyc", 0, 3}, {"Lib/b.pyc", 3, 3}, {"c", 6, 5}};
    Workspace ws;
    // The length is 11, not sizeof block, which would count the closing zero byte: 3 + 3 + 5 = 11,
    // the end of the last entry.
    ASSERT_TRUE(ws.Create(files, {block, 11}));
    EXPECT_EQ(ReadAll(ws.Path() + "Lib/encodings/a.pyc"), "one");
    EXPECT_EQ(ReadAll(ws.Path() + "Lib/b.pyc"), "two");
    EXPECT_EQ(ReadAll(ws.Path() + "c"), "three");
    ws.Remove();
}

TEST_F(WorkspaceTest, TwoRunsGetTwoWorkspacesAndRemovingOneKeepsTheOther)
{
    Workspace first;
    Workspace second;
    ASSERT_TRUE(first.Create(payload::Files(), payload::Block()));
    ASSERT_TRUE(second.Create(payload::Files(), payload::Block()));
    EXPECT_NE(first.Path(), second.Path());
    // Copied first, because Remove empties the path and the last check still needs it.
    const std::string secondPath = second.Path();
    first.Remove();
    struct stat st {};
    EXPECT_EQ(stat((secondPath + "download.py").c_str(), &st), 0);
    second.Remove();
    EXPECT_NE(stat(secondPath.c_str(), &st), 0);
}

TEST_F(WorkspaceTest, WithoutATemporaryFolderThereIsNoWorkspaceAndNoPathToWriteTo)
{
    setenv("TMPDIR", (m_tmp + "missing").c_str(), 1);
    Workspace ws;
    EXPECT_FALSE(ws.Create(payload::Files(), payload::Block()));
    EXPECT_EQ(ws.Path(), "");
    // An empty answer matters: a bare "search.xml" would be a relative path and land in the
    // current directory.
    EXPECT_EQ(ws.File("search.xml"), "");
    ws.Remove();
}

TEST_F(WorkspaceTest, AtStartWhatAKilledRunLeftGoesAndEverythingElseStays)
{
    namespace fs = std::filesystem;
    // A run killed with -9: its Workspace, its owner gone.
    const pid_t gone = fork();
    if (gone == 0) {
        Workspace ws;
        ws.Create(payload::Files(), payload::Block());
        // _exit runs no destructors, so the child's Workspace stays on disk just as after a kill.
        _exit(0);
    }
    int status = 0;
    // Until it is waited for, a dead child still holds its process id as a zombie; after this the
    // owner is really gone.
    waitpid(gone, &status, 0);
    Workspace alive;  // this run's own
    ASSERT_TRUE(alive.Create(payload::Files(), payload::Block()));
    // A folder that keeps a video that could not be saved has no owner file: never touched.
    const std::string kept = platform::MakePrivateFolder(m_tmp);
    std::ofstream(kept + "Intro.flv") << "video";
    // Half copies in the save folder: an old one goes, one being written now stays.
    const std::string save = platform::MakePrivateFolder(m_tmp + "/..");
    const std::string old = save + ".korvana-AbC123";
    const std::string fresh = save + ".korvana-XyZ789";
    std::ofstream(old) << "half";
    std::ofstream(fresh) << "half";
    std::ofstream(save + ".korvana-notes") << "the user's";
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    fs::last_write_time(old, longAgo);
    // Made as old as the half copy, so that only its name can spare it.
    fs::last_write_time(save + ".korvana-notes", longAgo);

    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(m_tmp)) {
        // The iterator gives paths without a slash at the end, while Path() and kept have one; it
        // is added for the comparison.
        if (entry.path().string() + "/" != alive.Path() && entry.path().string() + "/" != kept) {
            leftovers.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(leftovers.size(), 1u);
    const std::vector<std::string> removed = RemoveLeftovers(m_tmp, save);
    EXPECT_EQ(removed, (std::vector<std::string>{leftovers[0], old}));
    EXPECT_FALSE(platform::PathExists(leftovers[0]));
    EXPECT_TRUE(platform::PathExists(alive.Path() + "download.py"));
    EXPECT_TRUE(platform::PathExists(kept + "Intro.flv"));
    EXPECT_TRUE(platform::PathExists(fresh));
    EXPECT_TRUE(platform::PathExists(save + ".korvana-notes"));
    alive.Remove();
    platform::RemoveTree(kept);
    platform::RemoveTree(save);
}
