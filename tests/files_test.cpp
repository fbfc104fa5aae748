// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/files.h"
#include "platform/own_process.h"

namespace {

// Checks the file helpers on real files under /tmp, and the path and command-line splitting on
// tables of strings. Small local helpers create and read the files with plain system and stream
// calls, so a result is not judged by the code under test. Where permissions matter, the work runs
// without root rights, in a child process if need be. Folders the tests create are removed at
// their end, and a changed TMPDIR is put back, since both outlive a single test.
bool Exists(const std::string& path)
{
    struct stat st {};
    // lstat looks at a link itself, so a link left behind counts as existing even when its target
    // is gone.
    return lstat(path.c_str(), &st) == 0;
}

void Touch(const std::string& path, const std::string& content = "x")
{
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the function returns.
    std::ofstream(path) << content;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// Runs body as a user that file permissions apply to. Root ignores them, so as root the body
/// runs in a child process that has given up root; its result is the child's exit status.
bool AsUnprivileged(const std::function<bool()>& body)
{
    if (geteuid() != 0) {
        return body();
    }
    // The child works on a copy of memory: variables that body changes, and test failures it
    // records, do not reach the parent. Just the exit status does.
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        // _exit leaves out the exit handlers and buffered output that the child inherited from the
        // test program.
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal counts as false, as does status 2 from a failed change of user.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(TempFolderTest, ComesFromTmpdirElseTmp)
{
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer getenv gave; afterwards old is just tested
    // for null.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", "/var/tmp//", 1);
    EXPECT_EQ(platform::TempFolder(), "/var/tmp");
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(platform::TempFolder(), "/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(platform::TempFolder(), "/tmp");
    if (old) {
        setenv("TMPDIR", saved.c_str(), 1);
    }
}

TEST(PrivateFolderTest, IsNewPrivateAndEndsWithSlash)
{
    const std::string a = platform::MakePrivateFolder("/tmp");
    const std::string b = platform::MakePrivateFolder("/tmp/");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.back(), '/');
    EXPECT_EQ(a.rfind("/tmp/korvana-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(platform::RemoveTree(a));
    EXPECT_TRUE(platform::RemoveTree(b));
    // Failure is reported as an empty string, which callers have to check before adding a file
    // name to it.
    EXPECT_EQ(platform::MakePrivateFolder("/nonexistent/folder"), "");
}

TEST(RemoveTreeTest, RemovesLinksButNeverWhatTheyPointTo)
{
    const std::string outside = platform::MakePrivateFolder("/tmp");
    const std::string tree = platform::MakePrivateFolder("/tmp");
    Touch(outside + "keep.txt", "precious");
    mkdir((outside + "dir").c_str(), 0700);
    Touch(outside + "dir/inner.txt", "also precious");
    mkdir((tree + "sub").c_str(), 0700);
    Touch(tree + "sub/a");
    ASSERT_EQ(symlink((outside + "keep.txt").c_str(), (tree + "file-link").c_str()), 0);
    // The link to a folder sits one level down, so the removal meets it while descending.
    // Following it would delete inner.txt outside the tree.
    ASSERT_EQ(symlink((outside + "dir").c_str(), (tree + "sub/dir-link").c_str()), 0);

    EXPECT_TRUE(platform::RemoveTree(tree));

    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ(ReadAll(outside + "keep.txt"), "precious");
    EXPECT_EQ(ReadAll(outside + "dir/inner.txt"), "also precious");
    platform::RemoveTree(outside);
}

TEST(RemoveTreeTest, WhatCannotBeRemovedStaysWithTheFoldersAboveIt)
{
    // The unprivileged user must own this tree, so it makes the folder itself; the process id
    // keeps the name apart from other runs.
    const std::string tree = "/tmp/korvana-removal-test-" + std::to_string(getpid()) + "/";
    // The tree belongs to the unprivileged user, which locks one folder against itself.
    const bool made = AsUnprivileged([&] {
        // Touch returns nothing, so the comma group takes its value from chmod. The lock comes
        // last: mode 0500 forbids adding "stuck" as well as removing it.
        return mkdir(tree.c_str(), 0700) == 0 && mkdir((tree + "locked").c_str(), 0700) == 0 &&
               mkdir((tree + "open").c_str(), 0700) == 0 &&
               (Touch(tree + "locked/stuck"), Touch(tree + "open/gone"), Touch(tree + "top"),
                chmod((tree + "locked").c_str(), 0500) == 0);
    });
    ASSERT_TRUE(made);

    const bool removedAll = AsUnprivileged([&] { return platform::RemoveTree(tree); });

    EXPECT_FALSE(removedAll);
    EXPECT_TRUE(Exists(tree + "locked/stuck"));
    // One entry that cannot be removed does not stop the rest: "open" and "top" are gone although
    // "locked" stayed.
    EXPECT_FALSE(Exists(tree + "open"));
    EXPECT_FALSE(Exists(tree + "top"));
    // Without write permission on the folder, the final removal would fail again for a user other
    // than root.
    chmod((tree + "locked").c_str(), 0700);
    AsUnprivileged([&] { return chmod((tree + "locked").c_str(), 0700) == 0; });
    platform::RemoveTree(tree);
    EXPECT_FALSE(Exists(tree));
}

TEST(WriteWholeFileTest, WritesBytesAndRefusesToFollowALink)
{
    const std::string dir = platform::MakePrivateFolder("/tmp");
    // The length is given because the bytes contain a zero; without it the string would end after
    // "a".
    const std::string bytes("a\0b\xff", 4);
    ASSERT_TRUE(platform::WriteWholeFile(dir + "f", bytes));
    EXPECT_EQ(ReadAll(dir + "f"), bytes);
    Touch(dir + "target", "untouched");
    ASSERT_EQ(symlink((dir + "target").c_str(), (dir + "link").c_str()), 0);
    EXPECT_FALSE(platform::WriteWholeFile(dir + "link", bytes));
    EXPECT_EQ(ReadAll(dir + "target"), "untouched");
    platform::RemoveTree(dir);
}

TEST(PathParts, FolderAndNameOfAPath)
{
    // A path without a slash has the folder "."; one ending in a slash has an empty name.
    // Otherwise folder and name joined give the path back.
    const struct {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"/v/Cats.mp4", "/v/", "Cats.mp4"},
        {"/Cats.mp4", "/", "Cats.mp4"},
        {"Cats.mp4", ".", "Cats.mp4"},
        {"/v/", "/v/", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::FolderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(platform::FileNamePart(c.path), c.name) << c.path;
    }
}

// What HideArgument overwrites of a Windows command line: one argument whole, quotes and
// escapes with it, and nothing of its neighbours.
TEST(CommandLineSpanTest, FindsAnArgumentByTheRuntimesRules)
{
    // Index 0 is the program's name, so index 2 is the second argument after it.
    const struct {
        const char* line;
        int index;
        const char* argument;  ///< nullptr: none
    } cases[] = {
        {"korvana.exe alice S3cret", 2, "S3cret"},
        {"\"C:\\Program Files\\Korvana\\korvana.exe\" alice \"my pass\" --x", 2, "\"my pass\""},
        {"korvana.exe  \t alice\t\"x y\"z  w", 2, "\"x y\"z"},
        {"korvana.exe alice a\\\"b c", 2, "a\\\"b"},            // an escaped quote is text
        {"korvana.exe alice \"a\\\" b\" c", 2, "\"a\\\" b\""},  // ... also inside quotes
        {"korvana.exe alice \"a\\\\\" tail", 2, "\"a\\\\\""},   // an even run escapes itself
        {"korvana.exe alice \"a\\\\\" tail", 3, "tail"},
        {"\"C:\\dir\\\"k.exe alice pw", 1, "alice"},  // the program's name knows no escapes
        {"\"C:\\dir\\\"k.exe alice pw", 0, "\"C:\\dir\\\"k.exe"},
        {"korvana.exe alice", 2, nullptr},
        {"korvana.exe alice   ", 2, nullptr},
    };
    for (const auto& c : cases) {
        const std::string_view line(c.line);
        // The end is exclusive. In the first row "S3cret" begins at 18 and ends at 24, which gives
        // a length of 6.
        const auto [begin, end] = platform::ArgumentSpan(line, c.index);
        // Blanks after the last argument do not make another, empty one.
        if (c.argument == nullptr) {
            EXPECT_EQ(begin, std::string_view::npos) << c.line;
        } else {
            // Stops here when nothing was found, since substr would throw on npos.
            ASSERT_NE(begin, std::string_view::npos) << c.line;
            EXPECT_EQ(line.substr(begin, end - begin), c.argument) << c.line;
        }
    }
}
