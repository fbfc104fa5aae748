// SPDX-License-Identifier: MIT
// The platform layer on Windows: command lines that keep every argument whole, children in
// jobs that take their own children with them, and files moved without ever replacing one.
#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/system_language.h"
#include "platform/windows_text.h"
#include "platform/workspace.h"
#include "tests/windows/program_folder.h"

namespace {

const std::string kStandIn = ProgramFolder() + STAND_IN;

std::string ReadAll(const std::string& path)
{
    // At most the last 1 MiB is read, far more than the logs and short texts compared here.
    return platform::ReadFileTail(path, 1 << 20);
}

bool ProcessAlive(unsigned long pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
        return false;
    }
    // An ended process can still be opened while someone holds a handle to it, so opening it is no
    // proof of life. A wait of zero milliseconds only asks: WAIT_TIMEOUT means it has not ended
    // yet.
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

// Waits a while for a condition that another process makes true.
template <typename Ready>
bool Eventually(Ready ready, int seconds = 20)
{
    // The steady clock keeps the deadline right when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the deadline, so it is tried at least once, even with seconds
    // at 0.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Gives each test a folder of its own. The path ends with a '/', so tests append a bare name to
// it: m_folder + "log.txt".
class Scratch : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = platform::MakePrivateFolder(platform::TempFolder());
        // A fatal failure here makes GoogleTest skip the test's body, so no test builds paths from
        // an empty folder name.
        ASSERT_FALSE(m_folder.empty());
    }
    void TearDown() override { platform::RemoveTree(m_folder); }
    std::string m_folder;
};

}  // namespace

TEST(CommandLineTest, QuotesOnlyWhatNeedsItByTheRuntimesRules)
{
    struct Case {
        std::vector<std::string> argv;
        std::wstring line;
    };
    // An empty argument needs quotes or it would vanish. Backslashes are plain unless a quote
    // follows them: back\slash stays as it is, but the one that ends "C:\path with space\" is
    // doubled, or it would escape the closing quote. In ends\"quote the backslash is doubled and
    // the quote gets one of its own, which makes three backslashes before it.
    const Case cases[] = {
        {{"a", "b"}, L"a b"},
        {{"two words"}, L"\"two words\""},
        {{""}, L"\"\""},
        {{"say \"hi\""}, L"\"say \\\"hi\\\"\""},
        {{"C:\\path with space\\"}, L"\"C:\\path with space\\\\\""},
        {{"back\\slash"}, L"back\\slash"},
        {{"ends\\\"quote"}, L"\"ends\\\\\\\"quote\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::QuotedCommandLine(c.argv), c.line);
    }
}

TEST_F(Scratch, EveryArgumentArrivesWholeAndTheChildRunsInItsFolder)
{
    // What an account and a title may hold: spaces, quotes, backslashes, other scripts.
    const std::vector<std::string> given = {"-u",
                                            "Jörg Müller",
                                            "-p",
                                            "pa ss\"wo\\\"rd\\",
                                            "",
                                            "-o",
                                            m_folder + "Ünïcødé 名前.flv",
                                            "http://127.0.0.1:9/watch?v=a&b=c"};
    std::vector<std::string> argv = {kStandIn, "download.py"};
    argv.insert(argv.end(), given.begin(), given.end());
    platform::ChildProcess child;
    platform::ChildIo io;
    io.environment = {"FAKE_LOG=" + m_folder + "log.txt"};
    ASSERT_TRUE(child.Start(argv, m_folder, io));
    char buffer[4096];
    // The whole output is shorter than the buffer, so this returns only when the child's output
    // ends, with n below 4096.
    const std::size_t n = child.ReadExactly(buffer, sizeof buffer);
    EXPECT_NE(std::string(buffer, n).find("Video data saved to"), std::string::npos);
    EXPECT_TRUE(child.Wait().Success());
    // The log must match to the byte: an argument that was split, joined or dropped changes the
    // lines, and the empty one still has its own line, "arg " with nothing after it.
    std::string expected = "pid " + std::to_string(child.Pid()) + "\nscript download.py\n";
    for (const std::string& a : given) {
        expected += "arg " + a + "\n";
    }
    EXPECT_EQ(ReadAll(m_folder + "log.txt"), expected);
    EXPECT_EQ(platform::FileSize(m_folder + "Ünïcødé 名前.flv"), 4 + 64 * 256);
}

TEST_F(Scratch, TerminatingAChildEndsWhatItStartedAndInterruptWakesTheReader)
{
    platform::ChildProcess child;
    platform::ChildIo io;
    io.environment = {"FAKE_LOG=" + m_folder + "log.txt", "FAKE_MODE=hang"};
    ASSERT_TRUE(child.Start({kStandIn, "download.py", "-o", m_folder + "x.flv", "http://h/"},
                            m_folder, io));
    unsigned long grandchild = 0;
    ASSERT_TRUE(Eventually([&] {
        // The file may be there before the number is in it. strtoul gives 0 for text without
        // digits, which keeps the wait going.
        grandchild = std::strtoul(ReadAll(m_folder + "log.txt.grandchild").c_str(), nullptr, 10);
        return grandchild != 0;
    }));
    EXPECT_TRUE(ProcessAlive(grandchild));

    // The child prints a little and then hangs with its output open, so the read below would never
    // end by itself. The delay gives this thread time to be blocked in it before the interrupt
    // comes.
    std::thread waker([&child] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        child.Interrupt();
    });
    char buffer[4096];
    // A full buffer means there may be more; the first short read shows that the interrupt got
    // through.
    while (child.ReadExactly(buffer, sizeof buffer) == sizeof buffer) {
    }
    // The thread uses child by reference, and destroying a thread that was not joined would end
    // the test program.
    waker.join();
    // Interrupt wakes only the reader; ending the child is left to Terminate.
    EXPECT_TRUE(child.Running());
    child.Terminate();
    EXPECT_FALSE(child.Running());
    EXPECT_FALSE(child.Wait().Success());
    EXPECT_TRUE(Eventually([&] { return !ProcessAlive(grandchild); }));
}

TEST_F(Scratch, AProgramThatIsNotThereDoesNotStart)
{
    platform::ChildProcess child;
    EXPECT_FALSE(child.Start({m_folder + "missing.exe"}, m_folder));
    EXPECT_FALSE(platform::CanRun(m_folder + "missing.exe"));
    EXPECT_TRUE(platform::CanRun(kStandIn));
    EXPECT_TRUE(platform::CanRun("cmd"));  // a bare name is looked up in PATH, .exe added
    // ...and only there: not in the current folder (the tests run in the stand-in's).
    EXPECT_FALSE(platform::CanRun("stand_in_downloader"));
}

TEST_F(Scratch, MovesNeverReplaceAndStoresReplaceInOneStep)
{
    const std::string from = m_folder + "from.flv";
    const std::string to = m_folder + "Zürich.flv";
    ASSERT_TRUE(platform::WriteWholeFile(from, std::string("new")));
    ASSERT_TRUE(platform::WriteWholeFile(to, std::string("kept")));
    int error = 0;
    // A refused move must leave both files as they were, the source too.
    EXPECT_EQ(platform::MoveNoReplace(from, to, error), platform::MoveOutcome::Exists);
    EXPECT_EQ(ReadAll(to), "kept");
    EXPECT_EQ(ReadAll(from), "new");
    EXPECT_EQ(platform::MoveNoReplace(from, m_folder + "free.flv", error),
              platform::MoveOutcome::Moved);
    EXPECT_FALSE(platform::PathExists(from));
    EXPECT_EQ(ReadAll(m_folder + "free.flv"), "new");

    // A store takes two steps: the new text is written in full under another name, then renamed
    // over the old file.
    ASSERT_TRUE(
        platform::WriteSynced(m_folder + "list.new", "v2", platform::WriteMode::Replace, error));
    EXPECT_TRUE(platform::RenameReplacing(m_folder + "list.new", to, error));
    EXPECT_EQ(ReadAll(to), "v2");
    EXPECT_TRUE(platform::WriteSynced(to, "+", platform::WriteMode::Append, error));
    EXPECT_EQ(ReadAll(to), "v2+");
    // The second argument is the length that stays: "v2+" cut to 1 is "v".
    EXPECT_TRUE(platform::CutFile(to, 1));
    EXPECT_EQ(platform::ReadFileTail(to, 10), "v");
    EXPECT_EQ(platform::FolderWriteError(m_folder), 0);
    EXPECT_NE(platform::FolderWriteError(m_folder + "no such folder"), 0);
}

TEST_F(Scratch, SwitchingFoldersTradesThemAndRemovingATreeLeavesNothing)
{
    ASSERT_TRUE(platform::MakeFolder(m_folder + "old", true));
    ASSERT_TRUE(platform::MakeFolder(m_folder + "new", true));
    ASSERT_TRUE(platform::WriteWholeFile(m_folder + "old/which", std::string("old")));
    ASSERT_TRUE(platform::WriteWholeFile(m_folder + "new/which", std::string("new")));
    int error = 0;
    ASSERT_TRUE(platform::SwitchInto(m_folder + "new", m_folder + "old", error)) << error;
    // The two folders trade contents under fixed names, so the old content is still there, under
    // "new".
    EXPECT_EQ(ReadAll(m_folder + "old/which"), "new");
    EXPECT_EQ(ReadAll(m_folder + "new/which"), "old");

    ASSERT_TRUE(platform::MakeFolder(m_folder + "new/deeper", false));
    ASSERT_TRUE(platform::WriteWholeFile(m_folder + "new/deeper/file", std::string("x")));
    EXPECT_TRUE(platform::RemoveTree(m_folder + "new/"));
    EXPECT_FALSE(platform::PathExists(m_folder + "new"));
    EXPECT_TRUE(platform::PathExists(m_folder + "old/which"));
}

TEST_F(Scratch, LeftoversOfAKilledRunGoAndALiveOnesStay)
{
    // A Workspace whose owner is gone, one whose owner is this process, and one without an
    // owner file (a kept video's): only the first goes.
    const auto folder = [this](const char* name, const std::string& owner) {
        const std::string path = m_folder + name;
        platform::MakeFolder(path, true);
        if (!owner.empty()) {
            platform::WriteWholeFile(path + "/.owner", owner);
        }
        return path;
    };
    platform::ChildProcess gone;
    ASSERT_TRUE(gone.Start({kStandIn, "-c", "x"}, m_folder));
    gone.Wait();
    const std::string dead = folder("korvana-dead01", std::to_string(gone.Pid()) + " 1");
    // This process's own Workspace, made where the leftovers are looked for.
    std::string parent = m_folder;
    parent.pop_back();
    SetEnvironmentVariableW(L"TMPDIR", platform::Wide(parent).c_str());
    Workspace live;
    // The result is kept and checked only after TMPDIR is cleared, because a failing ASSERT
    // returns at once and would leave the variable set for later tests.
    const bool made = live.Create({}, {});
    SetEnvironmentVariableW(L"TMPDIR", nullptr);
    ASSERT_TRUE(made);
    const std::string kept = folder("korvana-kept01", "");
    const std::vector<std::string> removed = RemoveLeftovers(m_folder, m_folder);
    // The whole list is compared, so removing one folder too many fails here as well.
    EXPECT_EQ(removed, std::vector<std::string>{dead});
    EXPECT_TRUE(platform::PathExists(kept));
    EXPECT_TRUE(platform::PathExists(live.Path()));
    live.Remove();
}

namespace {

/// The command line of another process as Task Manager reads it: from its process
/// parameters, through its memory.
std::wstring CommandLineOf(unsigned long pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr) {
        return {};
    }
    std::wstring line;
    PROCESS_BASIC_INFORMATION basic{};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    // The pointers found on the way are addresses in the other process, so each step copies the
    // next structure over here: the PEB, its parameters, then the text.
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic,
                                  nullptr) == 0 &&
        ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) &&
        ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters,
                          nullptr)) {
        // Length counts bytes, not characters: 20 bytes are 10 wchar_t.
        line.resize(parameters.CommandLine.Length / sizeof(wchar_t));
        if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(),
                               parameters.CommandLine.Length, nullptr)) {
            // Failure gives an empty line, not one of zeros that a caller could take for a real
            // command line.
            line.clear();
        }
    }
    CloseHandle(process);
    return line;
}

}  // namespace

TEST_F(Scratch, AHiddenPasswordLeavesTheCommandLineOthersRead)
{
    platform::ChildProcess child;
    platform::ChildIo io;
    io.environment = {"FAKE_LOG=" + m_folder + "log.txt", "FAKE_MODE=hide"};
    ASSERT_TRUE(child.Start({kStandIn, "alice", "my S3cret \"pass\""}, m_folder, io));
    ASSERT_TRUE(Eventually([&] { return ReadAll(m_folder + "log.txt") == "hidden\n"; }));
    // This must come before Terminate, while the process still has memory to read.
    const std::wstring line = CommandLineOf(child.Pid());
    child.Terminate();
    // In an empty line the password would not be found either, and the checks below would prove
    // nothing.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find(L"S3cret"), std::wstring::npos) << platform::Utf8(line);
    EXPECT_EQ(line.find(L"pass"), std::wstring::npos) << platform::Utf8(line);
    // The argument before the password must survive: only the secret goes, not the whole line.
    EXPECT_NE(line.find(L" alice "), std::wstring::npos) << platform::Utf8(line);
}

TEST(ConsoleTest, HelpAndVersionPrintToTheConsoleKorvanaWasStartedFrom)
{
    // A console of this test's own, as cmd.exe has; korvana.exe, a program with a window,
    // gets none, and its output goes nowhere (as when it is typed into cmd.exe).
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    for (const wchar_t* option : {L"--help", L"--version"}) {
        // CreateProcessW may write into the command line, so it needs a string that can be
        // changed.
        std::wstring line =
            L"\"" + platform::Wide(ProgramFolder() + "korvana.exe") + L"\" " + option;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // The three handles stay null, so the program is handed no output and has to find the
        // console itself.
        startup.dwFlags = STARTF_USESTDHANDLES;
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &info));
        // Each run must have ended before the screen is read, or its text might not be there yet.
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &buffer));
    // One character for each cell: 80 columns by 25 rows would be 2000. Rows follow each other
    // without line breaks, so a word that wraps at the edge is still found.
    std::wstring shown(static_cast<std::size_t>(buffer.dwSize.X) * buffer.dwSize.Y, L' ');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()),
                                            COORD{0, 0}, &read));
    CloseHandle(screen);
    FreeConsole();
    shown.resize(read);
    EXPECT_NE(shown.find(L"--version"), std::wstring::npos) << "the help is on the console";
    EXPECT_NE(shown.find(L"yt-dlp"), std::wstring::npos) << "the version is on the console";
}

extern "C" NTSTATUS NTAPI NtSetDefaultLocale(BOOLEAN user, LCID locale);
extern "C" NTSTATUS NTAPI NtSetDefaultUILanguage(LANGID language);

// (Last: it changes this process's languages.)
TEST(LanguageTest, TheDisplayLanguageChoosesNotTheRegionFormat)
{
    // A German Windows with English (US) formats, and no locale variables, as on Windows.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty value removes the variable from the C runtime's environment.
        _putenv_s(name, "");
    }
    ASSERT_EQ(NtSetDefaultLocale(TRUE, MAKELCID(0x0409, SORT_DEFAULT)), 0);
    ASSERT_EQ(NtSetDefaultUILanguage(0x0407), 0);
    // Had the region format been asked, the answer would be the English one set above.
    EXPECT_EQ(platform::UserLocaleName(), "de_DE");
    NtSetDefaultUILanguage(0x0409);
}
