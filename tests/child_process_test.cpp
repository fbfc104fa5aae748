// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/child_process.h"
#include "platform/files.h"

using platform::ChildProcess;

namespace {

// Runs real programs through ChildProcess and checks what a caller sees of them: arguments,
// folder, input, output, exit status and signals. A typical test starts a child, reads its output
// to the end and then waits for its status. ReadAllOutput gathers output in 64-byte pieces and
// takes a short count as the end, so output of exactly 64 bytes needs a second read that returns
// 0.
std::string ReadAllOutput(ChildProcess& child)
{
    std::string out;
    char buffer[64];
    for (;;) {
        const std::size_t n = child.ReadExactly(buffer, sizeof buffer);
        out.append(buffer, n);
        if (n < sizeof buffer) {
            return out;
        }
    }
}

}  // namespace

TEST(ChildProcessTest, RunsInItsFolderWithItsArgumentsAsGiven)
{
    const std::string dir = platform::MakePrivateFolder("/tmp");
    ChildProcess child;
    // The second "sh" becomes $0 and "a b; $(x)" becomes $1. Had the arguments been joined into
    // one shell line, the space would split them and $(x) would run.
    ASSERT_TRUE(
        child.Start({"sh", "-c", "pwd; printf '[%s]' \"$1\"; exit 3", "sh", "a b; $(x)"}, dir));
    // The folder's path ends in a slash that pwd does not print, so its last character is cut.
    EXPECT_EQ(ReadAllOutput(child), dir.substr(0, dir.size() - 1) + "\n[a b; $(x)]");
    const platform::ExitStatus status = child.Wait();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 3);
    EXPECT_FALSE(status.Success());
    platform::RemoveTree(dir);
}

TEST(ChildProcessTest, InputComesOnStandardInputAndErrorsGoToTheirFile)
{
    const std::string dir = platform::MakePrivateFolder("/tmp");
    ChildProcess child;
    platform::ChildIo io;
    io.input = "se cret\nline two";
    io.errorFile = dir + "errors";
    ASSERT_TRUE(child.Start({"sh", "-c", "cat; echo oops >&2"}, dir, io));
    EXPECT_EQ(ReadAllOutput(child), "se cret\nline two");
    EXPECT_TRUE(child.Wait().Success());
    EXPECT_EQ(platform::ReadFileTail(dir + "errors", 100), "oops\n");
    EXPECT_EQ(platform::ReadFileTail(dir + "errors", 3), "ps\n");

    // The error file is never reached through a symbolic link planted in its place.
    ASSERT_EQ(symlink((dir + "elsewhere").c_str(), (dir + "planted").c_str()), 0);
    // The link's target does not exist, so opening through it for writing would create
    // "elsewhere".
    io.errorFile = dir + "planted";
    ChildProcess refused;
    EXPECT_FALSE(refused.Start({"true"}, dir, io));
    EXPECT_FALSE(platform::PathExists(dir + "elsewhere"));
    platform::RemoveTree(dir);
}

TEST(ChildProcessTest, AKeptInputIsAnsweredLineByLineAndEndsWhenClosed)
{
    ChildProcess child;
    platform::ChildIo io;
    io.keepInput = true;
    ASSERT_TRUE(
        child.Start({"sh", "-c", "while read -r l; do echo \"got $l\"; done; echo end"}, "", io));
    for (const std::string line : {"one", "two words"}) {
        ASSERT_TRUE(child.WriteInput(line + "\n", std::chrono::seconds(5)));
        std::string answer;
        char buffer[64];
        // One read may bring only part of a line. ReadExactly would not do here: it would wait for
        // 64 bytes while the child waits for its next line.
        while (answer.find('\n') == std::string::npos) {
            const std::size_t n = child.ReadSome(buffer, sizeof buffer);
            ASSERT_GT(n, 0U) << "the child's output ended";
            answer.append(buffer, n);
        }
        EXPECT_EQ(answer, "got " + line + "\n");
    }
    // Closing the input ends the child's read loop; without it the child would never print "end"
    // and the next read would not finish.
    child.CloseInput();
    EXPECT_EQ(ReadAllOutput(child), "end\n");
    EXPECT_TRUE(child.Wait().Success());
    EXPECT_FALSE(child.WriteInput("late\n", std::chrono::seconds(1)));

    // Both kinds of input at once are refused.
    ChildProcess both;
    // keepInput is still set from above, so this makes both kinds.
    io.input = "x";
    EXPECT_FALSE(both.Start({"cat"}, "", io));
}

TEST(ChildProcessTest, WritingToAChildThatStoppedReadingFailsWithinItsTime)
{
    // The default: a SIGPIPE that got through would end this test's process.
    signal(SIGPIPE, SIG_DFL);
    platform::ChildIo io;
    io.keepInput = true;
    ChildProcess gone;
    ASSERT_TRUE(gone.Start({"sh", "-c", "exit 0"}, "", io));
    // Waiting first makes sure the pipe has no reader left; a write to a child still exiting could
    // fit into the pipe and succeed.
    gone.Wait();
    EXPECT_FALSE(gone.WriteInput("anyone?\n", std::chrono::seconds(5)));

    // A child that never reads: the pipe fills, and the write gives up at its limit.
    ChildProcess deaf;
    ASSERT_TRUE(deaf.Start({"sleep", "30"}, "", io));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        deaf.WriteInput(std::string(std::size_t{4} << 20, 'x'), std::chrono::milliseconds(200)));
    // Far above the 200 ms limit for a busy machine, yet below the child's 30 s, so a write
    // released only by the child's exit would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
    deaf.Terminate();
}

TEST(ChildProcessTest, ARelativeProgramPathMeansFromKorvanasFolderNotTheChilds)
{
    const std::string dir = platform::MakePrivateFolder("/tmp");
    const std::string here = platform::CurrentDirectory();
    // From "/" the path "bin/true" names /bin/true, while the child's new folder holds no bin. The
    // working directory belongs to the whole process, so it is put back at the end.
    ASSERT_EQ(chdir("/"), 0);
    ChildProcess child;
    EXPECT_TRUE(child.Start({"bin/true"}, dir));
    EXPECT_TRUE(child.Wait().Success());
    ChildProcess missing;
    EXPECT_FALSE(missing.Start({"./no-such-program"}, dir));
    EXPECT_FALSE(missing.Started());
    ASSERT_EQ(chdir(here.c_str()), 0);
    platform::RemoveTree(dir);
}

TEST(ChildProcessTest, InterruptWakesAWaitingRead)
{
    ChildProcess child;
    ASSERT_TRUE(child.Start({"sleep", "30"}, "/"));
    std::thread waker([&child] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        child.Interrupt();
    });
    char buffer[16];
    EXPECT_EQ(child.ReadExactly(buffer, sizeof buffer), 0u);
    waker.join();
    // Interrupt ends the read alone; the child runs on until Terminate.
    EXPECT_TRUE(child.Running());
    child.Terminate();
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.Wait().signal, SIGTERM);
}

TEST(ChildProcessTest, TerminateEndsTheWholeGroupEvenWhenItIgnoresTermination)
{
    ChildProcess child;
    // The grandchild's pid in ten digits: a read of exactly that many returns at once.
    ASSERT_TRUE(child.Start({"sh", "-c", "trap '' TERM; sleep 30 & printf '%010d' $!; wait"}, "/"));
    char buffer[32] = {};
    ASSERT_EQ(child.ReadExactly(buffer, 10), 10u);
    // The zero-filled buffer ends the text after its ten digits, and atoi reads them as decimal:
    // "0000012345" gives 12345.
    const pid_t grandchild = static_cast<pid_t>(std::atoi(buffer));
    const auto start = std::chrono::steady_clock::now();
    child.Terminate();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(child.Running());
    // An ignored SIGTERM stays ignored across fork and exec, so the shell and its sleep both
    // outlast it and only SIGKILL ends them.
    EXPECT_EQ(child.Wait().signal, SIGKILL);
    // The grandchild is gone too (at most a zombie its new parent has not reaped yet).
    const auto stateOf = [&] {
        FILE* f = std::fopen(("/proc/" + std::to_string(grandchild) + "/stat").c_str(), "r");
        if (f == nullptr) {
            return std::string("gone");
        }
        char line[512] = {};
        std::fgets(line, sizeof line, f);
        std::fclose(f);
        const std::string s = line;
        // In "123 (sleep) S 1" the state follows the last parenthesis and a space. The search runs
        // from the end because a program's name may itself hold a parenthesis.
        return s.substr(s.rfind(')') + 2, 1);
    };
    // SIGKILL is delivered as the grandchild is next scheduled: give it a moment.
    std::string state = stateOf();
    // At most 100 rounds of 10 ms, about a second in all.
    for (int i = 0; i < 100 && state != "gone" && state != "Z"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = stateOf();
    }
    EXPECT_TRUE(state == "gone" || state == "Z") << state;
}
