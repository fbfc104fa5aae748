// SPDX-License-Identifier: MIT
// Runs the real program and ends it the ways a terminal does.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "tests/local_service.h"

// POSIX provides this variable but leaves its declaration to the program.
extern char** environ;

namespace {

// Lists names, not paths, in whatever order the folder yields them. A folder that cannot be opened
// gives an empty list, the same as one with no matching entry, so a test that expects emptiness
// should first have seen an entry.
std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            // Qt keeps its runtime folder in TMPDIR too; only Korvana's own entries count.
            if (std::string(e->d_name).rfind("korvana-", 0) == 0) {
                names.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    return names;
}

/// Starts korvana with its own TMPDIR and waits until its Workspace holds the downloader.
pid_t StartKorvana(const std::string& tmp, std::vector<std::string> args)
{
    // The settings go nowhere: a folder that cannot be made, so nothing is kept.
    std::vector<std::string> env = {"TMPDIR=" + tmp,
                                    "QT_QPA_PLATFORM=offscreen",
                                    "KORVANA_ASSUME_ONLINE=1",
                                    "LANG=C",
                                    "XDG_CONFIG_HOME=/proc/korvana-test-config",
                                    "XDG_CONFIG_DIRS=/proc/korvana-test-config"};
    // The environment is built from nothing, so the display and settings of whoever runs the tests
    // do not leak in. Only the sanitizers' options and PATH are passed on.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ASAN_", 0) == 0 || entry.rfind("LSAN_", 0) == 0 ||
            entry.rfind("UBSAN_", 0) == 0 || entry.rfind("PATH=", 0) == 0) {
            env.push_back(entry);
        }
    }
    args.insert(args.begin(), KORVANA_BINARY);
    std::vector<char*> argv;
    // argv and, below, envp hold pointers into the strings themselves, so neither vector of
    // strings may change between here and the spawn. Each pointer list must end in a null.
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number and not -1, so any value other than 0 is a failure.
    if (posix_spawn(&pid, KORVANA_BINARY, nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    // Polls for at most 500 * 20 ms, ten seconds. Running out of time is not reported here: the
    // process id is returned all the same, and the caller finds out by looking at the entries.
    for (int i = 0; i < 500; ++i) {
        const auto entries = Entries(tmp);
        if (!entries.empty() && access((tmp + entries[0] + "/download.py").c_str(), F_OK) == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Give the window a moment to come up after the Workspace.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return pid;
}

std::string CommandLineOf(pid_t pid)
{
    // The kernel separates the arguments with zero bytes, so the file is read whole into a
    // std::string, whose find() does not stop at them.
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(ProcessExitTest, TerminalSignalsRemoveTheWorkspaceAndEndByTheSignal)
{
    // Each round has its own folder and process, since a process can show only one way of ending.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string tmp = platform::MakePrivateFolder("/tmp");
        const pid_t pid = StartKorvana(tmp, {});
        ASSERT_GT(pid, 0);
        // Without this, a program that never made a Workspace would pass the check for an empty
        // folder at the end.
        ASSERT_EQ(Entries(tmp).size(), 1u) << "no Workspace appeared";
        kill(pid, sig);
        int status = 0;
        // The folder may be looked at only once the process is gone, as the clean-up runs after
        // the signal arrives.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Cleaning up and then calling exit would not be enough: the parent, such as a shell, has
        // to see a death by that very signal. WTERMSIG has a meaning only when WIFSIGNALED is
        // true, hence the choice in the next check.
        EXPECT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, sig);
        EXPECT_TRUE(Entries(tmp).empty()) << "Workspace left behind after signal " << sig;
        platform::RemoveTree(tmp);
    }
}

TEST(ProcessExitTest, ThePasswordDoesNotStayInTheProcessCommandLine)
{
    const std::string tmp = platform::MakePrivateFolder("/tmp");
    const pid_t pid = StartKorvana(tmp, {"anna", "TopSecret42"});
    ASSERT_GT(pid, 0);
    const std::string cmdline = CommandLineOf(pid);
    // The user name must still be there. It proves that the command line was really read, as an
    // empty text would pass the password check on its own.
    EXPECT_NE(cmdline.find("anna"), std::string::npos);
    EXPECT_EQ(cmdline.find("TopSecret42"), std::string::npos);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    platform::RemoveTree(tmp);
}

TEST(ProcessExitTest, HelpAndVersionAnswerWithoutAWindowOrAWorkspace)
{
    const std::string tmp = platform::MakePrivateFolder("/tmp");
    for (const std::string option : {"--help", "--version"}) {
        // No display at all: had Korvana tried to open a window, it could not have.
        const std::string command =
            "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb TMPDIR=" + tmp + " " +
            KORVANA_BINARY + " " + option;
        FILE* out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string text;
        char buffer[256];
        // Reads to the end before pclose, so the program can write all its output without meeting
        // a closed pipe.
        while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
            text += buffer;
        }
        EXPECT_EQ(pclose(out), 0) << option;
        if (option == "--version") {
            // Its own version, then the downloader's.
            EXPECT_EQ(text.rfind("korvana " KORVANA_VERSION "\nyt-dlp ", 0), 0u) << text;
        } else {
            EXPECT_EQ(text.rfind("Usage: korvana [USER PASSWORD]", 0), 0u) << text;
        }
        EXPECT_TRUE(Entries(tmp).empty()) << option;
    }
    platform::RemoveTree(tmp);
}

TEST(ProcessExitTest, KorvanaEndsWithinASecondOfItsWindowClosingWhateverRunsBesideIt)
{
    // A service that answers nothing for a minute, and an interpreter whose version probe
    // hangs: the search, the thumbnail and the probe are all still on their way at the close.
    LocalService slow({"--delay", "60"});
    const std::string tmp = platform::MakePrivateFolder("/tmp");
    // The script can live in the watched folder because Entries counts only names that begin with
    // "korvana-".
    const std::string python = tmp + "python3";
    {
        // The block closes the script, so its text is on file before anything tries to run it.
        std::ofstream script(python);
        script << "#!/bin/sh\nsleep 60\n";
    }
    chmod(python.c_str(), 0700);
    const std::string command = "env TMPDIR=" + tmp +
                                " QT_QPA_PLATFORM=offscreen KORVANA_ASSUME_ONLINE=1 LANG=C"
                                " XDG_CONFIG_HOME=/proc/korvana-test-config"
                                " KORVANA_SOURCE=api2 KORVANA_API_HOST=" +
                                slow.host() + " KORVANA_PYTHON=" + python +
                                " KORVANA_TEST_THUMBNAIL=http://" + slow.host() + "/thumb/x.jpg " +
                                EXIT_PROBE + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[256] = {};
    // Blocks until the probe announces that it is closing, so the clock below leaves out the time
    // needed to start up.
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    const auto closing = std::chrono::steady_clock::now();
    // Both must still be running. If the search or the thumbnail had already ended, a quick exit
    // would prove nothing about them.
    EXPECT_STREQ(line, "closing searching=1 previewing=1\n");
    // The end of the output comes only when each process holding the pipe has let go of it, so a
    // child left behind with it would lengthen the measured time.
    while (std::fgets(line, sizeof line, out) != nullptr) {
    }
    // Waits for the command to end, so the time taken below covers the whole shutdown and not just
    // the closing of the window.
    const int status = pclose(out);
    const auto took = std::chrono::steady_clock::now() - closing;
    EXPECT_EQ(status, 0);
    EXPECT_LT(took, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(Entries(tmp).empty()) << "Workspace left behind";
    platform::RemoveTree(tmp);
}
