// SPDX-License-Identifier: MIT
// Downloads with a stand-in downloader, and the item commands that start them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "download/completion.h"
#include "download/downloader_child.h"
#include "download/item_commands.h"
#include "platform/embedded.h"
#include "platform/files.h"
#include "search/list_sorting.h"
#include "shell/failure_report.h"
#include "shell/main_window.h"
#include "shell/opener.h"
#include "shell/progress_window.h"
#include "tests/gui_script.h"
#include "tests/test_files.h"
#include "tests/window_helpers.h"

namespace {

/// Answers every message box that comes up, keeping what it said.
class BoxAnswerer final {
public:
    // A message box blocks its caller in an event loop of its own, in which timers still fire, so
    // a timer can read and accept it. Create one of these before the action that may raise a box,
    // and keep it until that action is over.
    BoxAnswerer()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The cast lets other modal windows through untouched, such as the folder chooser.
            // Each box adds one entry to all four lists before it is accepted, so the same index
            // describes the same box in each of them.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.push_back(box->text().toStdString());
                plain.push_back(box->textFormat() == Qt::PlainText);
                captions.push_back(box->windowTitle().toStdString());
                icons.push_back(box->icon());
                box->accept();
            }
        });
        m_timer.start();
    }
    std::vector<std::string> texts;
    std::vector<std::string> captions;
    std::vector<QMessageBox::Icon> icons;
    std::vector<bool> plain;  ///< shown as plain text, never as markup

private:
    // Declared after the lists and so destroyed before them; no tick can write to a list that is
    // already gone.
    QTimer m_timer;
};

class DownloadTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_tmp = platform::MakePrivateFolder("/tmp");
        // Set before StartSession, so that the Workspace is created inside m_tmp. Several tests
        // rely on that when they check where files were left.
        setenv("TMPDIR", m_tmp.c_str(), 1);
        m_save = platform::MakePrivateFolder("/tmp");
        m_log = m_tmp + "fake.json";
        setenv("FAKE_LOG", m_log.c_str(), 1);
        setenv("FAKE_MODE", "success", 1);
        m_session.settings.python = KORVANA_FAKE_DOWNLOADER;
        m_opened = m_tmp + "opened.txt";
        m_session.settings.opener = KORVANA_FAKE_OPENER;
        setenv("FAKE_OPENER_LOG", m_opened.c_str(), 1);
        StartSession(m_session);
        // A short fixed advice lets the tests compare a whole failure report word for word.
        m_session.failureAdvice = "advice";
        m_window = std::make_unique<MainWindow>(m_session);
        m_window->show();
    }

    void TearDown() override
    {
        // The window goes first because it works on m_session and the Workspace. The folders
        // follow, and the variables are cleared so that the next test does not inherit a mode.
        m_window.reset();
        m_session.workspace.Remove();
        platform::RemoveTree(m_save);
        platform::RemoveTree(m_tmp);
        for (const char* v : {"TMPDIR", "FAKE_LOG", "FAKE_MODE", "FAKE_OPENER_LOG"}) {
            unsetenv(v);
        }
    }

    /// The window afresh, its window mode's downloads run by a stand-in instead of fetched.
    void StandInDownloads(DownloadStandIn standIn)
    {
        // The old window is destroyed before the new one is built, so two windows never work on
        // the one session at the same time.
        m_window.reset();
        m_window = std::make_unique<MainWindow>(m_session, std::move(standIn));
        m_window->show();
    }

    void AddVideo(const std::string& id, const std::string& title, const std::string& url = {})
    {
        // The count is read before the record goes in, so the first video's third field is "0",
        // the second's "1", and so on.
        const int row = RowCount(*m_window);
        ListVideo(*m_window, {id, title, std::to_string(row), "1", "0",
                              url.empty() ? "http://127.0.0.1:9/watch?v=" + id : url,
                              "http://127.0.0.1:9/" + id + ".jpg", ""});
    }

    void Select(std::initializer_list<int> rows)
    {
        for (const int r : rows) {
            SelectRow(*m_window, r);
        }
    }

    /// Runs DownloadVideo for a target in the save folder, the way the download command does.
    void Download(const std::string& title, DownloadFormat format = DownloadFormat::Flv,
                  const std::string& url = "http://127.0.0.1:9/watch?v=abc")
    {
        // The target is a path without extension. The call returns when the download has ended, so
        // anything that should happen meanwhile must be set up beforehand with a timer.
        DownloadAndWait(*m_window, format, m_save + TargetStem(title), url);
    }

    std::string Scratch(const char* ext) const
    {
        // The downloader is told to write "download.flv" or "download.mp4" relative to the
        // Workspace, its working folder. After a download, however it ended, this file should no
        // longer exist.
        return m_session.workspace.File(std::string("download.") + ext);
    }

    /// Answers the folder chooser: with folder, or cancels it for an empty one.
    void AnswerChooser(const std::string& folder, std::string* seenDirectory,
                       std::string* seenTitle)
    {
        // This must be called before the command that opens the chooser. It returns at once and
        // the answer is given later, so the lambda copies folder and the two pointers; the strings
        // these point to belong to the caller and have to live until WaitForChooser returns.
        WhenReady(
            [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
            [=] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                *seenDirectory = dialog->directory().absolutePath().toStdString();
                *seenTitle = dialog->windowTitle().toStdString();
                if (folder.empty()) {
                    static_cast<QDialog*>(dialog)->reject();
                } else {
                    // With no name selected, the chooser answers the folder it shows.
                    dialog->setDirectory(QString::fromStdString(folder));
                    // QFileDialog makes done protected, while QDialog has it public. The call
                    // through the base class is therefore allowed, and being virtual it still runs
                    // the file dialog's own version.
                    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
                }
            });
    }

    /// Waits until the folder chooser has been answered and its answer taken.
    void WaitForChooser()
    {
        // Looks for the dialog object and not for its visibility, so the wait ends only when the
        // chooser has been destroyed.
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return m_window->findChild<QFileDialog*>() == nullptr; }, 20000));
    }

    std::string m_tmp;
    std::string m_save;
    std::string m_log;
    std::string m_opened;  ///< what the stand-in opener was asked to show, a line each
    Session m_session;
    std::unique_ptr<MainWindow> m_window;
};

}  // namespace

TEST_F(DownloadTest, ACompletedDownloadLandsUnderItsTitleAndNumbersItselfWhenTaken)
{
    BoxAnswerer boxes;
    std::string title;
    std::string status;
    QPoint where;
    int bar = 0;
    QTimer watcher;
    // The progress window exists only while Download is running, so a timer samples it every 5 ms.
    // An empty status line is passed over, which leaves the last real text and its bar value for
    // the checks below.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (ProgressWindow* window = m_window->Downloads().ActiveWindow()) {
            title = window->windowTitle().toStdString();
            where = window->pos();
            if (!window->StatusLine().empty()) {
                status = window->StatusLine();
                bar = window->Progress();
            }
        }
    });
    watcher.start(5);
    Download("Intro");
    watcher.stop();
    EXPECT_EQ(Entries(m_save), (std::vector<std::string>{"Intro.flv"}));
    EXPECT_EQ(ReadAll(m_save + "Intro.flv").substr(0, 4), "FLV\x01");
    EXPECT_EQ(ReadAll(m_save + "Intro.flv").size(), 4u + 256 * 64);
    EXPECT_EQ(title, "Downloading...Intro.flv");
    const QSize screen = m_window->screen()->size();
    // The window is 255 by 110 and centred with whole-number division: a screen of 1024 by 768
    // would give 384 and 329.
    EXPECT_EQ(where, QPoint((screen.width() - 255) / 2, (screen.height() - 110) / 2));
    EXPECT_EQ(status.rfind("Download:", 0), 0u) << status;
    EXPECT_GT(bar, 0);
    EXPECT_EQ(m_window->Downloads().ActiveWindow(), nullptr);
    EXPECT_TRUE(boxes.texts.empty());
    // FileSize gives -1 for a file that does not exist: the scratch file was moved away and not
    // copied.
    EXPECT_EQ(platform::FileSize(Scratch("flv")), -1);

    const std::string log = ReadAll(m_log);
    EXPECT_NE(log.find("\"args\": [\"download.py\", \"-o\", \"download.flv\", "
                       "\"http://127.0.0.1:9/watch?v=abc\"]"),
              std::string::npos)
        << log;
    // The Workspace's path ends in a slash and the reported working folder does not, so the last
    // character is cut off for the comparison.
    EXPECT_NE(log.find("\"cwd\": \"" +
                       m_session.workspace.Path().substr(0, m_session.workspace.Path().size() - 1) +
                       "\""),
              std::string::npos)
        << log;

    // The two repeats become [1] and [2]. Numbers are counted for each extension separately: with
    // the folder "Intro.mp4" in the way, the mp4 file becomes [1] although "Intro[1].flv" exists.
    Download("Intro");
    Download("Intro");
    mkdir((m_save + "Intro.mp4").c_str(), 0700);  // a folder takes the plain name too
    Download("Intro", DownloadFormat::Mp4);
    EXPECT_EQ(Entries(m_save), (std::vector<std::string>{"Intro.flv", "Intro.mp4", "Intro[1].flv",
                                                         "Intro[1].mp4", "Intro[2].flv"}));
}

TEST_F(DownloadTest, TheAccountAndQualityReachTheDownloaderAsSingleArguments)
{
    Find<QAbstractButton>(m_window.get(), "loginToggle")->setChecked(true);
    SetText(m_window.get(), "userField", "anna maria");
    // The quotation marks, the blanks and the "-x" would be split up or read as an option if this
    // text passed through a shell or an option parser unprotected.
    SetText(m_window.get(), "passwordField", "p \"w\" -x");
    Download("Version 1.2", DownloadFormat::Mp4);
    const std::string log = ReadAll(m_log);
    EXPECT_NE(log.find("[\"download.py\", \"-b\", \"-u\", \"anna maria\", "
                       "\"--password-stdin\", \"-o\", \"download.mp4\""),
              std::string::npos)
        << log;
    // The password reached the downloader on its standard input, and no process's command
    // line showed it while the download ran.
    EXPECT_NE(log.find("\"stdin\": \"p \\\"w\\\" -x\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"password_shown\": false"), std::string::npos) << log;
    // The extension is added even though the title seems to end in one. Only the window's caption
    // treats ".2" as an extension.
    EXPECT_EQ(Entries(m_save), (std::vector<std::string>{"Version 1.2.mp4"}));
}

TEST_F(DownloadTest, FailuresAreReportedAndLeaveNothingBehind)
{
    struct Case {
        const char* mode;
        const char* report;
    };
    // Only "fail-before" gives a reason, and it follows a colon. The other modes end without one,
    // so the sentence closes with a full stop and the advice comes next.
    for (const Case& c : {
             // The downloader's own words, when it has some, come before the possible reasons.
             Case{"fail-before",
                  "\"Intro.flv\" could not be downloaded: The site refused the page (HTTP status "
                  "404)."},
             Case{"fail-partial", "\"Intro.flv\" could not be downloaded."},
             Case{"empty", "\"Intro.flv\" could not be downloaded."},
             Case{"chatty", "\"Intro.flv\" could not be downloaded."},
         }) {
        const char* mode = c.mode;
        setenv("FAKE_MODE", mode, 1);
        // A new answerer for each mode, so that index 0 is this mode's box and the count of 1
        // means exactly one report.
        BoxAnswerer boxes;
        Download("Intro");
        ASSERT_EQ(boxes.texts.size(), 1u) << mode;
        EXPECT_EQ(boxes.texts[0], std::string(c.report) + "\n\r\n\radvice") << mode;
        EXPECT_EQ(boxes.captions[0], "Download failed") << mode;
        EXPECT_EQ(boxes.icons[0], QMessageBox::Critical) << mode;
        EXPECT_TRUE(Entries(m_save).empty()) << mode;
        EXPECT_EQ(platform::FileSize(Scratch("flv")), -1) << mode;
        // The error output is collected in a file beside the scratch file, with ".err" added to
        // the name. It must be cleared away as well once the reason has been taken from it.
        EXPECT_EQ(platform::FileSize(Scratch("flv") + ".err"), -1) << mode;
    }
}

TEST_F(DownloadTest, AnAddressThatIsNoWebAddressNeverReachesTheDownloader)
{
    BoxAnswerer boxes;
    Download("Intro", DownloadFormat::Flv, "-o/etc/passwd");
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_FALSE(platform::PathExists(m_log));
}

TEST_F(DownloadTest, ClosingTheProgressWindowCancelsQuietlyAndEndsTheDownloader)
{
    setenv("FAKE_MODE", "hang", 1);
    BoxAnswerer boxes;
    QTimer::singleShot(600, [this] {
        ASSERT_NE(m_window->Downloads().ActiveWindow(), nullptr);
        m_window->Downloads().ActiveWindow()->close();
    });
    const auto start = std::chrono::steady_clock::now();
    Download("Intro");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_TRUE(Entries(m_save).empty());
    EXPECT_EQ(platform::FileSize(Scratch("flv")), -1);
    const std::string log = ReadAll(m_log);
    // The seven characters skipped are the quoted key, its colon and the blank; stoi then reads up
    // to the first character that is no digit.
    const int pid = std::stoi(log.substr(log.find("\"pid\": ") + 7));
    // Signal 0 is not delivered; kill only reports whether the process exists. A finished child
    // that nobody has waited for would still count as existing, so this also shows that the
    // downloader was reaped.
    EXPECT_NE(kill(pid, 0), 0) << "the downloader still runs";

    // Escape on the progress window cancels the same way.
    QTimer::singleShot(600, [this] {
        ProgressWindow* window = m_window->Downloads().ActiveWindow();
        ASSERT_NE(window, nullptr);
        // As the window manager does with a window that opens.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // never cancels
        // Time for a wrong reaction to show itself. Only if the same window is still the active
        // one does the Escape below prove anything.
        QTest::qWait(300);
        EXPECT_EQ(m_window->Downloads().ActiveWindow(), window);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    Download("Intro");
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_TRUE(Entries(m_save).empty());
}

namespace {

/// Processes of a process group that are still alive (zombies left to init do not count).
int LiveMembers(int group)
{
    int live = 0;
    // Without a readable /proc the loop does not start and the result is 0.
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') {
            continue;
        }
        const std::string stat = ReadAll(std::string("/proc/") + e->d_name + "/stat");
        // The second field of a stat line is the command's name in parentheses, which may itself
        // hold blanks and parentheses. Only the last ")" is a dependable start for the fields
        // behind it: "12 (a b) S 1 12" gives state S, parent 1 and group 12. A process that ended
        // after being listed may leave no text, and it is skipped.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        int ppid = 0;
        int pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%c %d %d", &state, &ppid, &pgrp) == 3 &&
            pgrp == group && state != 'Z') {
            ++live;
        }
    }
    if (proc) {
        closedir(proc);
    }
    return live;
}

}  // namespace

TEST_F(DownloadTest, ACancelEndsADownloaderThatIgnoresTerminationWithinTwoSeconds)
{
    setenv("FAKE_MODE", "trap", 1);
    BoxAnswerer boxes;
    const std::string cwd = platform::CurrentDirectory();
    std::chrono::steady_clock::time_point closed;
    QTimer::singleShot(500, [&] {
        // The clock starts at the close, not at the start of the download, so the limit of two
        // seconds applies to the ending alone.
        closed = std::chrono::steady_clock::now();
        m_window->Downloads().ActiveWindow()->close();
    });
    Download("Intro");
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(2));
    const std::string log = ReadAll(m_log);
    // The downloader's process id is used as the group's id below. That works because the
    // downloader leads a process group of its own, which lets a cancel reach the processes it
    // started too.
    const int pid = std::stoi(log.substr(log.find("\"pid\": ") + 7));
    // The group got SIGKILL; its last members die as they are next scheduled.
    while (LiveMembers(pid) > 0 &&
           std::chrono::steady_clock::now() - closed < std::chrono::seconds(2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(LiveMembers(pid), 0);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_TRUE(Entries(m_save).empty());
    EXPECT_EQ(platform::FileSize(Scratch("flv")), -1);
    // The downloader works in the Workspace, but the folder change must happen in the child: the
    // program's own working folder stays the same.
    EXPECT_EQ(platform::CurrentDirectory(), cwd);
}

TEST_F(DownloadTest, ALongMediaAddressDoesNotEndTheDownloadEarly)
{
    // The counterpart with a real process to the scripted test of a long line: reads inside one
    // long address must not add up to an early end of the reading.
    setenv("FAKE_MODE", "longurl", 1);
    BoxAnswerer boxes;
    Download("Intro");
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(Entries(m_save), (std::vector<std::string>{"Intro.flv"}));
}

// The other side of that rule: output that never ends its line is given up as a failure, with one
// report and no file, and does not keep the download going.
TEST_F(DownloadTest, TenMegabytesWithoutALineEndEndTheReadingAndFail)
{
    setenv("FAKE_MODE", "flood", 1);
    BoxAnswerer boxes;
    const auto start = std::chrono::steady_clock::now();
    Download("Intro");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(Entries(m_save).empty());
}

TEST_F(DownloadTest, AFileCreatedDuringTheDownloadIsRespected)
{
    setenv("FAKE_MODE", "slow", 1);
    // The file appears while the slow download is still running. The name is thus not settled at
    // the start: the move at the end must find it taken and go on to the next number without
    // touching the user's file.
    QTimer::singleShot(300, [this] { std::ofstream(m_save + "Intro.flv") << "mine"; });
    Download("Intro");
    EXPECT_EQ(ReadAll(m_save + "Intro.flv"), "mine");
    EXPECT_EQ(platform::FileSize(m_save + "Intro[1].flv"), 4 + 256 * 64);
}

TEST_F(DownloadTest, TwoSelectedRowsWithOneTitleAreBothSaved)
{
    AddVideo("a", "Intro");
    AddVideo("b", "Intro");
    Select({0, 1});
    m_window->DownloadSelectedInto(DownloadFormat::Flv, m_save);
    // The call returns while the downloads are still to be done, with the main window hidden in
    // favour of the progress window. It is shown again when the batch is over.
    EXPECT_FALSE(m_window->isVisible());
    WaitForDownloads(m_window->Downloads());
    EXPECT_EQ(Entries(m_save), (std::vector<std::string>{"Intro.flv", "Intro[1].flv"}));
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(DownloadTest, TheFailureReportSpeaksTheInterfaceLanguage)
{
    // The session is changed after the window was built, so the report has to take its texts from
    // the session when it is made. The caption does not depend on the language, as the last check
    // shows.
    m_session.text = UiText(Language::German);
    m_session.failureAdvice = BuildFailureAdvice(m_session.text);
    setenv("FAKE_MODE", "fail-before", 1);
    BoxAnswerer boxes;
    Download("Intro");
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0],
              "\"Intro.flv\" konnte nicht heruntergeladen werden: Die Seite hat die Anfrage "
              "abgelehnt (HTTP-Status 404).\n\r\n\r" +
                  BuildFailureAdvice(UiText(Language::German)));
    EXPECT_NE(boxes.texts[0].find("\n\rMögliche Ursachen:"), std::string::npos);
    EXPECT_EQ(boxes.captions[0], "Download failed");
}

TEST_F(DownloadTest, AReasonHoldingMarkupIsShownAsTheTextItIs)
{
    setenv("FAKE_MODE", "fail-before", 1);
    // The reason comes from outside the program. In Qt's automatic text format a message box may
    // take such tags for markup and show a link that can be clicked.
    const std::string reason =
        "404 <a href=\"file:///tmp/evil.desktop\">Click here to retry</a><img src=x>";
    setenv("FAKE_REASON", reason.c_str(), 1);
    BoxAnswerer boxes;
    Download("Intro");
    // Cleared before the first ASSERT, which could leave the test early; TearDown does not remove
    // this variable.
    unsetenv("FAKE_REASON");
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.plain[0]);
    EXPECT_NE(boxes.texts[0].find(reason), std::string::npos) << boxes.texts[0];
}

TEST_F(DownloadTest, WhatKeepsTheDownloaderFromStartingIsNamed)
{
    // A damaged downloader script is written again before it runs.
    const std::string script = m_session.workspace.File("download.py");
    std::ofstream(script, std::ios::trunc) << "import sys\n";
    {
        BoxAnswerer boxes;
        Download("Mended");
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(Entries(m_save), (std::vector<std::string>{"Mended.flv"}));
    }
    struct Case {
        std::function<void()> spoil;
        std::string said;
    };
    // The order matters: the last case removes the Workspace, and restoring the settings does not
    // bring it back. The expected texts are built together with the array, while the Workspace's
    // path is still that of an existing folder.
    const Case cases[] = {
        {[this] { m_session.settings.python = "/nonexistent/python3"; },
         "The downloader's interpreter /nonexistent/python3 was not found"},
        {[this] { m_session.settings.cookies = "file:" + m_tmp + "no-cookies.txt"; },
         "The cookies chosen in the settings were not found"},
        // The Workspace's folder is gone (TMPDIR cleaned meanwhile): it is named.
        {[this] { platform::RemoveTree(m_session.workspace.Path()); },
         "download.py could not be written in " + m_session.workspace.Path()},
    };
    for (const Case& c : cases) {
        // Each case spoils one thing, so the settings are put back afterwards. Otherwise the
        // missing interpreter would hide the reason expected for the cookies.
        const Settings before = m_session.settings;
        c.spoil();
        BoxAnswerer boxes;
        Download("Intro");
        ASSERT_EQ(boxes.texts.size(), 1u) << c.said;
        EXPECT_NE(boxes.texts[0].find(c.said), std::string::npos) << boxes.texts[0];
        m_session.settings = before;
    }
    EXPECT_EQ(Entries(m_save), (std::vector<std::string>{"Mended.flv"}));
}

TEST_F(DownloadTest, TheUsersCookiesFileIsOnlyRead)
{
    const std::string cookies = m_tmp + "cookies.txt";
    const std::string text =
        "# Netscape HTTP Cookie File\n# a comment the user keeps\n"
        "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc\n";
    std::ofstream(cookies) << text;
    m_session.settings.cookies = "file:" + cookies;
    setenv("FAKE_MODE", "rewrite-cookies", 1);
    Download("Intro");
    EXPECT_EQ(Entries(m_save), (std::vector<std::string>{"Intro.flv"}));
    std::ifstream in(cookies);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    // The private copy the downloader got (and rewrote) is gone with the download.
    for (const auto& entry : std::filesystem::directory_iterator(m_session.workspace.Path())) {
        EXPECT_EQ(entry.path().filename().string().rfind("cookies-", 0), std::string::npos);
    }
}

TEST_F(DownloadTest, AGrandchildHoldingTheOutputOpenDoesNotHoldTheDownload)
{
    // A pipe reports its end only when every process holding the writing side has closed it.
    // Waiting for that alone would tie the download to the grandchild, so the end of the
    // downloader itself has to count.
    setenv("FAKE_MODE", "grandchild", 1);
    BoxAnswerer boxes;
    const auto start = std::chrono::steady_clock::now();
    Download("Intro");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(Entries(m_save), (std::vector<std::string>{"Intro.flv"}));
}

TEST_F(DownloadTest, AFailedMoveKeepsTheVideoOutsideTheWorkspaceAndSaysWhere)
{
    BoxAnswerer boxes;
    platform::RemoveTree(m_save);  // the chosen folder is gone by the time the video is done
    Download("Intro");
    ASSERT_EQ(boxes.texts.size(), 1u);
    const std::string& text = boxes.texts[0];
    EXPECT_NE(text.find("could not be saved"), std::string::npos) << text;
    // The report's last line is the path where the video was kept, so everything after the last
    // newline is taken.
    const std::string kept = text.substr(text.rfind('\n') + 1);
    EXPECT_EQ(kept.rfind(m_tmp, 0), 0u) << kept;
    EXPECT_EQ(kept.find(m_session.workspace.Path()), std::string::npos) << kept;
    EXPECT_EQ(kept.substr(kept.size() - 9), "Intro.flv");
    EXPECT_EQ(platform::FileSize(kept), 4 + 256 * 64);
    // Removing the Workspace shows that the kept video does not depend on it. The path lies in the
    // temporary folder but outside the Workspace.
    m_session.workspace.Remove();
    EXPECT_TRUE(platform::PathExists(kept));
}

// The fault matrix: what goes wrong during a download, what the user is told, and that no
// partial file is left in the folder, the video is either in the folder or kept and named,
// and nothing is left in the Workspace or the temporary folder. (A signal during the transfer
// and during a move are process_exit_test's and exit_cleanup_test's.)
TEST_F(DownloadTest, FaultMatrix)
{
    const bool root = geteuid() == 0;
    enum class Told { Failed, KeptElsewhere };
    struct Row {
        const char* fault;
        const char* mode;
        std::function<bool(const std::string& folder)> prepare;  ///< false: skip the row
        Told told;
    };
    // The result is true only if mount succeeded. Its messages are dropped, because a failure
    // merely leads to a skipped row.
    const auto mountTmpfs = [](const std::string& folder, const char* options) {
        return std::system(("mount -t tmpfs -o " + std::string(options) + " korvana-test " +
                            folder + " 2>/dev/null")
                               .c_str()) == 0;
    };
    // A size of 8 KB cannot hold the 16,388 bytes, so the copy onto the small mount breaks off
    // part-way and its remains have to be removed. Permission bits do not stop root, so as root
    // the read-only case needs a mount, while for another user mode 0500 is enough.
    const std::vector<Row> rows = {
        {"cut transfer", "fail-partial", {}, Told::Failed},
        {"child killed", "killed", {}, Told::Failed},
        {"child exits non-zero after writing", "fail-after", {}, Told::Failed},
        {"folder removed mid-download", "slow",
         [](const std::string& folder) {
             QTimer::singleShot(300, [folder] { platform::RemoveTree(folder); });
             return true;
         },
         Told::KeptElsewhere},
        {"disk full in the folder", "success",
         [&](const std::string& folder) { return root && mountTmpfs(folder, "size=8k"); },
         Told::KeptElsewhere},
        {"read-only folder", "success",
         [&](const std::string& folder) {
             return root ? mountTmpfs(folder, "ro") : chmod(folder.c_str(), 0500) == 0;
         },
         Told::KeptElsewhere},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        const std::string folder = platform::MakePrivateFolder("/tmp");
        // A row without a preparation always runs. One that cannot be prepared is printed and
        // passed over; GTEST_SKIP would end the whole matrix.
        if (row.prepare && !row.prepare(folder)) {
            std::printf("[ SKIPPED  ] fault matrix row \"%s\": needs root for a small mount\n",
                        row.fault);
            platform::RemoveTree(folder);
            continue;
        }
        setenv("FAKE_MODE", row.mode, 1);
        BoxAnswerer boxes;
        DownloadAndWait(*m_window, DownloadFormat::Flv, folder + "Intro",
                        "http://127.0.0.1:9/w?v=a");

        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.captions[0], "Download failed");
        std::vector<std::string> inFolder;
        if (platform::PathExists(folder)) {
            inFolder = Entries(folder);
        }
        // The text after the check is evaluated only when it fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(inFolder.empty()) << "left in the folder: " << inFolder.front();
        if (row.told == Told::KeptElsewhere) {
            const std::string& text = boxes.texts[0];
            const std::string kept = text.substr(text.rfind('\n') + 1);
            EXPECT_EQ(platform::FileSize(kept), 4 + 256 * 64) << text;
            EXPECT_EQ(kept.find(m_session.workspace.Path()), std::string::npos);
            // The kept video has a folder to itself. It is deleted here, or the check of the
            // temporary folder below would count it as left behind.
            platform::RemoveTree(kept.substr(0, kept.rfind('/') + 1));
        } else {
            EXPECT_EQ(boxes.texts[0].rfind("\"Intro.flv\" could not be downloaded", 0), 0u);
        }
        EXPECT_EQ(Entries(m_session.workspace.Path()),
                  (std::vector<std::string>{".owner", "download.py", "search.py"}));
        // The temporary folder holds the Workspace, the stand-in's log and nothing else.
        for (const std::string& entry : Entries(m_tmp)) {
            EXPECT_TRUE(m_session.workspace.Path().find(entry) != std::string::npos ||
                        entry == "fake.json")
                << "left in the temporary folder: " << entry;
        }
        // The mount has to go before the folder can be removed. For rows that mounted nothing the
        // command fails without effect and its message is dropped. Restoring mode 0700 then lets a
        // user other than root delete the folder.
        if (root) {
            std::system(("umount " + folder + " 2>/dev/null").c_str());
        }
        chmod(folder.c_str(), 0700);
        platform::RemoveTree(folder);
    }
}

TEST_F(DownloadTest, MovesNeverReplaceAndWorkAcrossFileSystems)
{
    const std::string a = m_tmp + "a";
    std::ofstream(a) << "new";
    std::ofstream(m_save + "taken") << "old";
    int error = 0;
    // When the name is taken, neither file changes: the old content stays and the source is still
    // there for another attempt under a different name.
    EXPECT_EQ(platform::MoveNoReplace(a, m_save + "taken", error), platform::MoveOutcome::Exists);
    EXPECT_EQ(ReadAll(m_save + "taken"), "old");
    EXPECT_EQ(ReadAll(a), "new");
    EXPECT_EQ(platform::MoveNoReplace(a, m_save + "free", error), platform::MoveOutcome::Moved);
    EXPECT_EQ(ReadAll(m_save + "free"), "new");
    EXPECT_FALSE(platform::PathExists(a));

    struct stat tmpStat {};
    struct stat shmStat {};
    // A rename works only within one file system, so the rest needs two with different device
    // numbers. If /dev/shm is missing or on the same device there is nothing to cross, and the
    // checks above have already run.
    if (stat("/dev/shm", &shmStat) != 0 || stat(m_tmp.c_str(), &tmpStat) != 0 ||
        shmStat.st_dev == tmpStat.st_dev) {
        GTEST_SKIP() << "no second file system to move across";
    }
    const std::string other = platform::MakePrivateFolder("/dev/shm");
    std::ofstream(other + "video") << "across";
    EXPECT_EQ(platform::MoveNoReplace(other + "video", m_save + "free", error),
              platform::MoveOutcome::Exists);
    EXPECT_EQ(platform::MoveNoReplace(other + "video", m_save + "moved", error),
              platform::MoveOutcome::Moved);
    EXPECT_EQ(ReadAll(m_save + "moved"), "across");
    EXPECT_FALSE(platform::PathExists(other + "video"));
    // The list is complete: a move across file systems, which has to copy, may leave no temporary
    // or partial file beside the result.
    EXPECT_EQ(Entries(m_save), (std::vector<std::string>{"free", "moved", "taken"}));
    platform::RemoveTree(other);
}

TEST_F(DownloadTest, DownloadsWalkTheSelectedRowsInDisplayOrder)
{
    std::vector<std::pair<std::string, std::string>> calls;
    StandInDownloads([&](const PendingDownload& download) {
        calls.emplace_back(download.target, download.url);
    });
    for (int i = 0; i < 10; ++i) {
        // Titles count down as rows count up, so that display order and title order are opposites:
        // row 2 is "Video 7: part", and its target loses the colon.
        AddVideo("v" + std::to_string(i), "Video " + std::to_string(9 - i) + ": part");
    }
    Select({2, 5, 9});
    m_window->DownloadSelectedInto(DownloadFormat::Flv, m_save);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].first, m_save + "Video 7 part");
    EXPECT_EQ(calls[0].second, "http://127.0.0.1:9/watch?v=v2");
    EXPECT_EQ(calls[1].first, m_save + "Video 4 part");
    EXPECT_EQ(calls[2].first, m_save + "Video 0 part");

    // Sorted by title, the same selection runs the other way round.
    calls.clear();
    // Sorting moves the rows but keeps the same records selected. The former row 9, "Video 0", now
    // comes first and "Video 7" last.
    m_window->SortResultList(column::Title);
    m_window->DownloadSelectedInto(DownloadFormat::Flv, m_save);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].first, m_save + "Video 0 part");
    EXPECT_EQ(calls[2].first, m_save + "Video 7 part");
}

TEST_F(DownloadTest, OpenActsOnTheTopmostSelectedRowAndItsOwnRecord)
{
    const auto opened = [this] {
        QTest::qWait(300);  // the opener runs beside the window
        std::vector<std::string> lines;
        std::ifstream in(m_opened);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        // Removing the record after reading it means that each call returns only what was opened
        // since the call before.
        std::remove(m_opened.c_str());
        return lines;
    };
    AddVideo("a", "A");
    AddVideo("b", "B");
    AddVideo("c", "C");
    Select({1, 2});
    m_window->OpenSelected();
    EXPECT_EQ(opened(), (std::vector<std::string>{"http://127.0.0.1:9/watch?v=b"}));

    // Two records with one id in one reply get a row each, and each row acts on its own record.
    m_window->ClearResults();
    // Both records share the id "d" and differ in title and address. Looking a record up by its id
    // would open the first address for either row, and the check below would fail.
    m_window->Results().AddRecords({{"d", "D1", "", "", "", "http://127.0.0.1:9/first", "", ""},
                                    {"d", "D2", "", "", "", "http://127.0.0.1:9/second", "", ""}});
    Select({1});
    m_window->OpenSelected();
    EXPECT_EQ(opened(), (std::vector<std::string>{"http://127.0.0.1:9/second"}));

    // A page address that is no web address is not opened; the status line says so, and the
    // address is on the clipboard.
    m_window->ClearResults();
    AddVideo("b", "B", "file:///etc/passwd");
    Select({0});
    m_window->OpenSelected();
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(m_window->StatusText(),
              "No web browser could be started; the address is copied: file:///etc/passwd");
    for (const char* url : {"https://example.invalid/x", "http://h/p?q=1"}) {
        EXPECT_TRUE(IsBrowserAddress(url)) << url;
    }
    for (const char* url :
         {"file:///etc/passwd", "mailto:x@example.invalid", "http:///nohost", "-o/etc/passwd"}) {
        EXPECT_FALSE(IsBrowserAddress(url)) << url;
    }
}

// An opener that is missing, or finds no browser or file manager, is not silence: the status
// line says so, and a new command's line replaces it.
TEST_F(DownloadTest, AnOpenerThatStartsNothingIsToldAndTheNextCommandClearsIt)
{
    AddVideo("a", "A");
    Select({0});
    const std::string said =
        "No web browser could be started; the address is copied: http://127.0.0.1:9/watch?v=a";
    // The first opener starts but exits with a failure, the second cannot be started at all. Both
    // have to end in the same message, the first only after the process has finished, hence the
    // wait.
    for (const char* opener : {"/bin/false", "/nonexistent/xdg-open"}) {
        m_session.settings.opener = opener;
        // Without clearing the line, the message from the first round would satisfy the second
        // round's wait at once.
        m_window->SetStatus({});
        m_window->OpenSelected();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->StatusText() == said; }, 5000))
            << opener << ": " << m_window->StatusText();
    }
    m_window->ClearResults();
    EXPECT_EQ(m_window->StatusText(), "");

    // A click on "Saved ... in FOLDER" with no file manager to show the folder.
    m_session.settings.opener = KORVANA_FAKE_OPENER;
    Download("Intro");
    ASSERT_EQ(m_window->StatusText(), "Saved 'Intro.flv' in " + m_save);
    QLabel* line = Find<QLabel>(m_window.get(), "statusText");
    // After a save the status line acts as a link: a click passes the folder to the opener, which
    // records it as a single line.
    QTest::mouseClick(line, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return platform::PathExists(m_opened); }, 5000));
    EXPECT_EQ(ReadAll(m_opened), m_save + "\n");
    m_session.settings.opener = "/bin/false";
    QTest::mouseClick(line, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return m_window->StatusText() == "No file manager could be started to show " + m_save;
        },
        5000))
        << m_window->StatusText();
}

TEST_F(DownloadTest, TheChooserOpensAtTheLastFolderAndACancelChangesNothing)
{
    int downloads = 0;
    StandInDownloads([&](const PendingDownload&) {
        ++downloads;
        EXPECT_FALSE(m_window->isVisible());
    });
    AddVideo("a", "A");
    Select({0});
    const std::string start = m_session.settings.lastFolder;
    std::string seen;
    std::string title;

    // The answer is arranged first, because the chooser opens in the course of the command. An
    // empty folder stands for Cancel.
    AnswerChooser("", &seen, &title);
    m_window->DownloadSelected(DownloadFormat::Mp4);
    WaitForChooser();
    // QDir gives a path without a slash at the end, while the remembered folder has one, so the
    // slash is added for the comparison.
    EXPECT_EQ(seen + "/", start);
    EXPECT_EQ(title, "Select a directory to save the files.");
    EXPECT_EQ(m_session.settings.lastFolder, start);
    EXPECT_EQ(downloads, 0);

    AnswerChooser(m_save, &seen, &title);
    m_window->DownloadSelected(DownloadFormat::Flv);
    WaitForChooser();
    EXPECT_EQ(m_session.settings.lastFolder, m_save);
    EXPECT_EQ(downloads, 1);
    EXPECT_TRUE(m_window->isVisible());

    // With no rows the folder is still asked for and remembered.
    m_window->ClearResults();
    const std::string other = platform::MakePrivateFolder(m_tmp);
    AnswerChooser(other, &seen, &title);
    m_window->DownloadSelected(DownloadFormat::Flv);
    WaitForChooser();
    // The chooser opens at the folder accepted in the step before, which shows that the setting is
    // read afresh each time. The count of downloads stays at 1 because the list is empty.
    EXPECT_EQ(seen + "/", m_save);
    EXPECT_EQ(m_session.settings.lastFolder, other);
    EXPECT_EQ(downloads, 1);
}

// Cancelling a video of a batch moves on to the next at once, with its window in view, so
// that it can be cancelled too.
TEST_F(DownloadTest, CancellingOneVideoOfABatchShowsTheNextOneAtOnce)
{
    // In this mode no download ends by itself, so each step from one video to the next in this
    // test is caused by a cancel.
    setenv("FAKE_MODE", "hang", 1);
    BoxAnswerer boxes;
    for (const char* id : {"a", "b", "c"}) {
        AddVideo(id, std::string("Video ") + id);
    }
    Select({0, 1, 2});
    m_window->DownloadSelectedInto(DownloadFormat::Flv, m_save);
    std::vector<std::string> titles;
    for (int i = 0; i < 3; ++i) {
        ProgressWindow* shown = nullptr;
        // Two seconds is the limit for the next window to come into view. It must be visible and
        // not merely exist, or the user could not cancel it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                shown = m_window->Downloads().ActiveWindow();
                return shown != nullptr && shown->isVisible();
            },
            2000))
            << "no progress window in view for video " << i;
        titles.push_back(shown->windowTitle().toStdString());
        EXPECT_FALSE(m_window->isVisible());
        if (i == 0) {
            QTest::keyClick(shown, Qt::Key_Escape);
        } else {
            shown->close();
        }
        // After the close only the address in shown is compared. The window may be destroyed by
        // then, so it must not be used again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->Downloads().ActiveWindow() != shown; }));
    }
    WaitForDownloads(m_window->Downloads());
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Downloading...Video a.flv", "Downloading...Video b.flv",
                                        "Downloading...Video c.flv"}));
    EXPECT_TRUE(m_window->isVisible());
    // Cancelled videos are counted apart from failed ones and raise no message box.
    EXPECT_EQ(m_window->StatusText(), "0 of 3 saved; 0 failed; 3 cancelled");
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_TRUE(Entries(m_save).empty());
}

// The status line names a saved video and its folder, and sums up a batch of several.
TEST_F(DownloadTest, TheStatusLineSaysWhereAVideoWentAndHowABatchWent)
{
    Download("Intro");
    EXPECT_EQ(m_window->StatusText(), "Saved 'Intro.flv' in " + m_save);

    setenv("FAKE_MODE", "fail-before", 1);
    BoxAnswerer boxes;
    // The focus is deliberately put elsewhere, so that finding it on the list after the batch
    // shows that it was moved there.
    Find(m_window.get(), "searchField")->setFocus();
    AddVideo("two", "Two");
    AddVideo("three", "Three");
    Select({0, 1});
    m_window->DownloadSelectedInto(DownloadFormat::Flv, m_save);
    // Each of the two failures raises a box that blocks until it is accepted; the answerer above
    // is what lets the batch reach its summary.
    WaitForDownloads(m_window->Downloads());
    EXPECT_EQ(m_window->StatusText(), "0 of 2 saved; 2 failed; 0 cancelled");
    // The keyboard is back where the videos were chosen (once the window is active again).
    EXPECT_EQ(m_window->focusWidget(), m_window->List());

    // A single download that is cancelled says so, replacing the batch's line.
    setenv("FAKE_MODE", "hang", 1);
    QTimer::singleShot(600, [this] { m_window->Downloads().ActiveWindow()->close(); });
    Download("Four");
    EXPECT_EQ(m_window->StatusText(), "Download cancelled");
}
