// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "platform/connection.h"
#include "platform/stored_settings.h"
#include "shell/after_paint.h"
#include "shell/main_window.h"
#include "tests/gui_script.h"
#include "tests/window_helpers.h"

namespace {

/// Answers the message box that start-up shows, once it is up.
void AnswerQuestion(QMessageBox::StandardButton answer, std::string* seenText,
                    std::string* seenCaption, std::string* seenButtons = nullptr)
{
    // The callers run this before RunKorvana, because the box is modal and start-up waits in it
    // for an answer. So the work is only queued here and runs once the box is the active modal
    // widget. The pointers are captured by value, since this function has returned by then; the
    // strings they point to must live until the run is over.
    WhenReady(
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
        [=] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            *seenText = box->text().toStdString();
            *seenCaption = box->windowTitle().toStdString();
            EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
            if (seenButtons != nullptr) {
                *seenButtons = box->button(QMessageBox::Yes)->text().toStdString() + "|" +
                               box->button(QMessageBox::No)->text().toStdString();
            }
            // The click comes last: it ends the box, so its text, caption, icon and button texts
            // have to be read before.
            box->button(answer)->click();
        });
}

/// Settings whose searches go to another machine, so that the connection matters.
Settings RemoteSource()
{
    Settings settings;
    // The name is no loopback address, so IsLocalSource is false for it and start-up consults the
    // isConnected hook. With the default settings the question would not be asked.
    settings.apiHost = "videos.example.org:8408";
    return settings;
}

}  // namespace

// A source on this machine (the demo) needs no internet: nobody is asked.
TEST(StartupTest, ALocalSourceIsNotAskedAboutTheConnection)
{
    struct Case {
        const char* source;
        const char* apiHost;
        bool local;
    };
    // For api2 the host in apiHost decides, with or without a port: localhost, [::1] and addresses
    // in 127.x.x.x are local, while 127.0.0.1.example.org is a foreign name that merely begins
    // like one. For a peertube: source the address after the prefix decides and apiHost is
    // ignored, as the two rows with contradicting hosts show. The youtube row stays remote
    // although apiHost is loopback.
    for (const Case& c : {Case{"api2", "127.0.0.1:8408", true}, Case{"api2", "localhost", true},
                          Case{"api2", "[::1]:80", true}, Case{"api2", "127.9.9.9", true},
                          Case{"api2", "videos.example.org:8408", false},
                          Case{"api2", "127.0.0.1.example.org", false},
                          Case{"peertube:http://127.0.0.1:9000", "videos.example.org", true},
                          Case{"peertube:https://sepiasearch.org", "127.0.0.1:8408", false},
                          Case{"youtube", "127.0.0.1:8408", false}}) {
        EXPECT_EQ(platform::IsLocalSource(c.source, c.apiHost), c.local)
            << c.source << " " << c.apiHost;
    }
    TempDirScope tmp;
    bool built = false;
    StartupHooks hooks;
    hooks.settings = Settings{};  // the demo on loopback, the connection not assumed
    // ADD_FAILURE marks the test as failed without leaving the lambda, which still has to return a
    // bool.
    hooks.isConnected = [] {
        ADD_FAILURE() << "the connection was looked at";
        return false;
    };
    hooks.beforeLoop = [&](MainWindow& window) {
        built = true;
        RunSteps({[&window] { UserCloses(&window); }});
    };
    EXPECT_EQ(RunKorvana("korvana", {}, hooks), 0);
    // An exit code of 0 is not enough as proof, since answering No also ends with 0 and builds no
    // window; the flag shows that the hook was reached.
    EXPECT_TRUE(built);
}

// Work for after the window's first paint runs after it, also when the window has been drawn
// already, and not at all once its context has gone.
TEST(StartupTest, WorkAfterTheFirstPaintWaitsForIt)
{
    QWidget window;
    window.resize(200, 100);
    int paints = 0;
    PaintWatch watch([&] { ++paints; });
    window.installEventFilter(&watch);
    // Holds the paint count at the moment each job ran, so 0 would mean a job that ran too early
    // and -1 the job of the destroyed context.
    std::vector<int> seen;
    QObject context;
    AfterFirstPaint(window, context, [&] { seen.push_back(paints); });
    auto gone = std::make_unique<QObject>();
    AfterFirstPaint(window, *gone, [&] { seen.push_back(-1); });
    // The context goes before show(), so its job is still pending when the first paint comes and
    // has to be dropped rather than run.
    gone.reset();
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return !seen.empty(); }, 5000));
    EXPECT_GE(seen.front(), 1);
    AfterFirstPaint(window, context, [&] { seen.push_back(paints); });
    ASSERT_TRUE(WaitUntil([&] { return seen.size() == 2; }, 5000));
    // Gives a wrongly kept job time to arrive: the size was already 2 when the wait above ended,
    // and a third entry would show only afterwards.
    QTest::qWait(50);
    EXPECT_EQ(seen.size(), 2U) << "the work of a context gone ran";
    EXPECT_GE(seen.back(), 1);
}

TEST(AccountTest, FirstTwoParametersAreUserAndPassword)
{
    struct Case {
        std::vector<std::string> parameters;
        Account account;
    };
    // Fewer than two parameters give an empty account, and a third is ignored. An empty user name
    // is kept with its password, and blanks and quotation marks pass through unchanged.
    const Case cases[] = {
        {{}, {}},
        {{"alone"}, {}},
        {{"anna", "pw"}, {"anna", "pw"}},
        {{"anna", "pw", "third"}, {"anna", "pw"}},
        {{"", "pw"}, {"", "pw"}},
        {{"anna maria", "p w \"q\""}, {"anna maria", "p w \"q\""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccountFromParameters(c.parameters), c.account) << c.parameters.size();
    }
}

TEST(StartupTest, TheAccountPrefillsTheLoginRow)
{
    struct Case {
        std::vector<std::string> parameters;
        bool checked;
        std::string user;
        std::string password;
    };
    // One non-empty part is enough to tick the login: a password without a user does it, and so
    // does a user without a password. A single parameter makes no account at all, so the row stays
    // unticked and its fields disabled.
    const Case cases[] = {
        {{}, false, "", ""},
        {{"alone"}, false, "", ""},
        {{"", "secret"}, true, "", "secret"},
        {{"anna", ""}, true, "anna", ""},
        {{"anna", "secret", "ignored"}, true, "anna", "secret"},
    };
    for (const Case& c : cases) {
        TempDirScope tmp;
        StartupHooks hooks;
        hooks.isConnected = [] { return true; };
        hooks.beforeLoop = [&c](MainWindow& window) {
            EXPECT_EQ(Find<QAbstractButton>(&window, "loginToggle")->isChecked(), c.checked);
            EXPECT_EQ(Find(&window, "userField")->isEnabled(), c.checked);
            EXPECT_EQ(Find(&window, "passwordField")->isEnabled(), c.checked);
            EXPECT_EQ(TextOf(Find(&window, "userField")), c.user);
            EXPECT_EQ(TextOf(Find(&window, "passwordField")), c.password);
            RunSteps({[&window] { UserCloses(&window); }});
        };
        EXPECT_EQ(RunKorvana("korvana", c.parameters, hooks), 0);
    }
}

TEST(StartupTest, TheFolderChooserOpensWhereItLastSavedElseInVideosElseHome)
{
    // Only /gone counts as missing, so the empty and the relative path pass this check and have to
    // be turned down for their form. Trace of the fourth row: relative/folder is not absolute,
    // /gone is no folder, and the home folder /home/a is left, returned as /home/a/. A slash
    // already there is not doubled.
    const auto isFolder = [](const std::string& folder) { return folder != "/gone"; };
    struct Case {
        const char* stored;
        const char* videos;
        const char* expected;
    };
    for (const Case& c : {Case{"/data/clips", "/home/a/Videos", "/data/clips/"},
                          Case{"/gone", "/home/a/Videos", "/home/a/Videos/"},
                          Case{"", "/home/a/Videos/", "/home/a/Videos/"},
                          Case{"relative/folder", "/gone", "/home/a/"}, Case{"", "", "/home/a/"}}) {
        EXPECT_EQ(platform::FirstSaveFolder(c.stored, c.videos, "/home/a", isFolder), c.expected)
            << c.stored;
    }
}

TEST(StartupTest, ClosingTheWindowRemovesTheWorkspaceAndExitsWithZero)
{
    TempDirScope tmp;
    std::string workspace;
    StartupHooks hooks;
    hooks.beforeLoop = [&](MainWindow& window) {
        const Session& session = window.SessionState();
        // Copied for the check after the run, when the window and its session can no longer be
        // asked.
        workspace = session.workspace.Path();
        EXPECT_EQ(tmp.Entries().size(), 1u);
        // The folder chooser never starts in the program's current directory.
        EXPECT_NE(session.settings.lastFolder, session.workspace.StartDirectory());
        EXPECT_EQ(session.settings.lastFolder.back(), '/');
        EXPECT_FALSE(session.failureAdvice.empty());
        RunSteps({[&window] { UserCloses(&window); }});
    };
    EXPECT_EQ(RunKorvana("korvana", {}, hooks), 0);
    // rfind with position 0 tests for a prefix: the workspace lay inside the temporary folder. Had
    // the hook not run, the path would be empty and this would fail.
    EXPECT_EQ(workspace.rfind(tmp.path(), 0), 0u);
    EXPECT_TRUE(tmp.Entries().empty());
}

TEST(StartupTest, AnsweringNoWithoutAConnectionEndsBeforeAnythingIsMade)
{
    TempDirScope tmp;
    bool built = false;
    std::string text;
    std::string caption;
    std::string buttons;
    StartupHooks hooks;
    hooks.settings = RemoteSource();  // the connection is asked, not assumed
    hooks.isConnected = [] { return false; };
    hooks.languageName = [] { return std::string("Deutsch (Deutschland)"); };
    hooks.beforeLoop = [&](MainWindow&) { built = true; };
    AnswerQuestion(QMessageBox::No, &text, &caption, &buttons);
    EXPECT_EQ(RunKorvana("korvana", {}, hooks), 0);
    EXPECT_FALSE(built);
    EXPECT_EQ(buttons, "&Ja|&Nein");  // Qt's own buttons speak German too
    EXPECT_TRUE(tmp.Entries().empty());
    EXPECT_EQ(
        text,
        "Ihr Computer scheint nicht mit dem Internet verbunden zu sein. Trotzdem fortfahren?");
    EXPECT_EQ(caption, "Fehler!");
}

TEST(StartupTest, AnsweringYesWithoutAConnectionStartsAsUsual)
{
    TempDirScope tmp;
    bool built = false;
    std::string text;
    std::string caption;
    StartupHooks hooks;
    hooks.settings = RemoteSource();  // the connection is asked, not assumed
    hooks.isConnected = [] { return false; };
    hooks.languageName = [] { return std::string("English"); };
    hooks.beforeLoop = [&](MainWindow& window) {
        built = true;
        EXPECT_FALSE(window.SessionState().workspace.Path().empty());
        RunSteps({[&window] { UserCloses(&window); }});
    };
    AnswerQuestion(QMessageBox::Yes, &text, &caption);
    EXPECT_EQ(RunKorvana("korvana", {}, hooks), 0);
    EXPECT_TRUE(built);
    EXPECT_EQ(text, "Your computer is not connected to the internet. Continue anyway?");
    EXPECT_EQ(caption, "Error!");
    EXPECT_TRUE(tmp.Entries().empty());
}

// Without a lock nothing keeps a second Korvana out of the same list and partial files (two
// would resume into one partial file): such a run keeps no list, downloads as window mode
// does, and says why.
TEST(StartupTest, ListModeWithoutALockKeepsNoListAndSaysWhy)
{
    TempDirScope tmp;
    // Kept so that the variable can be put back after the run; it holds for the whole process and
    // so for the tests that follow.
    const std::string kept = std::getenv("XDG_DATA_HOME");
    // A file where the list's folder belongs: no lock can be made there, even as root.
    const std::string data = tmp.path() + "data";
    std::filesystem::create_directories(data);
    // The unnamed stream is closed at the end of this statement, so the plain file is on disk
    // before the run looks for its folder.
    std::ofstream(data + "/korvana") << "not a folder";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    StartupHooks hooks;
    Settings settings;
    settings.downloads.list = true;
    hooks.settings = settings;
    hooks.languageName = [] { return std::string("English"); };
    // Starts as true so that the test also fails when the hook never runs.
    bool panel = true;
    std::string status;
    hooks.beforeLoop = [&](MainWindow& window) {
        panel = window.Panel() != nullptr;
        status = window.StatusText();
        RunSteps({[&window] { UserCloses(&window); }});
    };
    EXPECT_EQ(RunKorvana("korvana", {}, hooks), 0);
    setenv("XDG_DATA_HOME", kept.c_str(), 1);
    EXPECT_FALSE(panel) << "a download list without its lock";
    EXPECT_NE(status.find("No download list this time: no lock can be made in " + data),
              std::string::npos)
        << status;
}
