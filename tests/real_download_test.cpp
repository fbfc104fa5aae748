// SPDX-License-Identifier: MIT
// Downloads through Korvana with its own downloader and the real yt-dlp, from the local video
// service on loopback.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <fstream>
#include <memory>

#include "download/completion.h"
#include "download/downloader_child.h"
#include "platform/embedded.h"
#include "platform/files.h"
#include "shell/failure_report.h"
#include "shell/main_window.h"
#include "tests/gui_script.h"
#include "tests/local_service.h"
#include "tests/test_files.h"
#include "tests/window_helpers.h"

namespace {

/// Processes whose current directory is inside folder.
int ProcessesIn(const std::string& folder)
{
    // Counts only processes whose current directory is the folder itself, not one below it. The
    // folder must be given with its closing slash, since one is added to the link's target before
    // they are compared.
    int count = 0;
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        // Processes appear in /proc under their numbers; the other entries there are skipped.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') {
            continue;
        }
        char target[4096] = {};
        const std::string link = std::string("/proc/") + e->d_name + "/cwd";
        // readlink adds no terminator and returns the length, or -1 for a process that has gone or
        // may not be inspected. Such a process is left out of the count.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) + "/" == folder) {
            ++count;
        }
    }
    if (proc) {
        closedir(proc);
    }
    return count;
}

class RealDownloadTest : public testing::Test {
protected:
    void SetUp() override
    {
        // An interpreter named in the tester's own environment would otherwise take the place of
        // the one Korvana picks.
        unsetenv("KORVANA_PYTHON");
        m_save = platform::MakePrivateFolder("/tmp");
        // The order matters: the advice is built from the started session's text, and the window
        // is made last from the session that holds both.
        StartSession(m_session);
        m_session.failureAdvice = BuildFailureAdvice(m_session.text);
        m_window = std::make_unique<MainWindow>(m_session);
        m_window->show();
        m_timer.setInterval(20);
        // A message box is modal and would hold up the download forever with nobody to press its
        // button. Its own event loop still runs timers, so this one notes the box's title and
        // accepts it. With no modal window, or one of another kind, the cast gives null and
        // nothing happens.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_reports.push_back(box->windowTitle().toStdString());
                box->accept();
            }
        });
        m_timer.start();
    }

    void TearDown() override
    {
        // The timer goes first, so it cannot act on a half-closed window. The window then goes
        // before the Workspace it has been using is removed.
        m_timer.stop();
        m_window.reset();
        m_session.workspace.Remove();
        platform::RemoveTree(m_save);
    }

    // Returns once the download has ended. The title is given without an extension: the format
    // decides whether .flv or .mp4 is added.
    void Download(const LocalService& service, const std::string& videoId, const std::string& title,
                  DownloadFormat format)
    {
        DownloadAndWait(*m_window, format, m_save + title,
                        "http://" + service.host() + "/watch?v=" + videoId);
    }

    // The bytes the service has on file for this name, against which a saved video is compared in
    // full.
    std::string Served(const std::string& file) const
    {
        return ReadAll(std::string(KORVANA_CATALOG) + "/media/" + file);
    }

    std::string m_save;
    Session m_session;
    std::unique_ptr<MainWindow> m_window;
    QTimer m_timer;
    // Titles of the boxes closed by the timer, in order, kept for the whole test. A second
    // download adds to those of the first.
    std::vector<std::string> m_reports;
};

}  // namespace

TEST_F(RealDownloadTest, FlashAndMpeg4AreSavedUnderTheTitleAsServed)
{
    LocalService service;
    Download(service, "dQw4w9WgXcQ", "Sunrise over the harbour", DownloadFormat::Flv);
    Download(service, "dQw4w9WgXcQ", "Sunrise over the harbour", DownloadFormat::Mp4);
    EXPECT_TRUE(m_reports.empty());
    EXPECT_EQ(Entries(m_save), (std::vector<std::string>{"Sunrise over the harbour.flv",
                                                         "Sunrise over the harbour.mp4"}));
    EXPECT_EQ(ReadAll(m_save + "Sunrise over the harbour.flv"), Served("dQw4w9WgXcQ.flv"));
    EXPECT_EQ(ReadAll(m_save + "Sunrise over the harbour.mp4"), Served("dQw4w9WgXcQ.mp4"));
    // Only the Workspace's standing files may remain, which shows that neither download left a
    // partial file behind.
    EXPECT_EQ(Entries(m_session.workspace.Path()),
              (std::vector<std::string>{".owner", "download.py", "search.py"}));
}

TEST_F(RealDownloadTest, AnAgeRestrictedVideoNeedsTheAccount)
{
    LocalService service;
    // First without an account: the refusal must reach the user as a report, and nothing may be
    // saved.
    Download(service, "Op9As8Df7Gh", "Late night horror trailer", DownloadFormat::Flv);
    EXPECT_EQ(m_reports, (std::vector<std::string>{"Download failed"}));
    EXPECT_TRUE(Entries(m_save).empty());

    Find<QAbstractButton>(m_window.get(), "loginToggle")->setChecked(true);
    SetText(m_window.get(), "userField", "demo");
    SetText(m_window.get(), "passwordField", "demo");
    Download(service, "Op9As8Df7Gh", "Late night horror trailer", DownloadFormat::Flv);
    // Still the one report from the first attempt, so the second raised none.
    EXPECT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(ReadAll(m_save + "Late night horror trailer.flv"), Served("Op9As8Df7Gh.flv"));
}

TEST_F(RealDownloadTest, ACutConnectionEndsInTheFailureReportWithNothingSaved)
{
    // The service drops the connection partway, so some of the video has already arrived when the
    // download fails. The checks on both folders make sure that this part is not kept.
    LocalService service({"--cut-after", "20000"});
    Download(service, "dQw4w9WgXcQ", "Sunrise", DownloadFormat::Flv);
    EXPECT_EQ(m_reports, (std::vector<std::string>{"Download failed"}));
    EXPECT_TRUE(Entries(m_save).empty());
    EXPECT_EQ(Entries(m_session.workspace.Path()),
              (std::vector<std::string>{".owner", "download.py", "search.py"}));
}

TEST_F(RealDownloadTest, ACancelMidTransferLeavesNoProcessAndNoFile)
{
    // Slows the transfer down so that there is time to cancel it before it completes.
    LocalService service({"--rate", "8000"});
    bool sawProgress = false;
    // Cancel once the transfer shows progress: mid-transfer, however long the start took.
    const auto line = [this] {
        // There is no active window before the download starts, so null is turned into an empty
        // line and the condition simply stays unmet.
        const ProgressWindow* window = m_window->Downloads().ActiveWindow();
        return window != nullptr ? window->StatusLine() : std::string();
    };
    // Has to be set up before Download, which does not return until the transfer is over. The
    // action runs from the event loop while Download waits.
    WhenReady([line] { return !line().empty(); },
              [&] {
                  sawProgress = !line().empty();
                  m_window->Downloads().ActiveWindow()->close();
              });
    Download(service, "dQw4w9WgXcQ", "Sunrise", DownloadFormat::Flv);
    // Guards the checks that follow: without it, a download that never got going would also leave
    // no file and no process.
    EXPECT_TRUE(sawProgress);
    // A cancel is the user's own choice, so it must not bring up the failure report.
    EXPECT_TRUE(m_reports.empty());
    EXPECT_TRUE(Entries(m_save).empty());
    EXPECT_EQ(Entries(m_session.workspace.Path()),
              (std::vector<std::string>{".owner", "download.py", "search.py"}));
    // The downloader runs with the Workspace as its current directory, so a survivor would be
    // found here.
    EXPECT_EQ(ProcessesIn(m_session.workspace.Path()), 0);
}

// End to end through the PeerTube source: the demo's PeerTube search lists the video, and the
// row's own page downloads in both qualities, byte for byte as served.
TEST_F(RealDownloadTest, APeerTubeRowDownloadsInBothQualities)
{
    LocalService service;
    // The window already exists with the earlier source, so the change takes effect only through
    // the SettingsChanged call that follows.
    m_session.settings.source = "peertube:http://" + service.host();
    m_window->SettingsChanged();
    SearchAndWait(*m_window, "harbour");
    // Asserted because the next line reads row 0, which has to exist.
    ASSERT_GE(RowCount(*m_window), 1);
    const RecordView row = m_window->Results().Record(0);
    EXPECT_EQ(row.type, "PeerTube");
    for (const DownloadFormat format : {DownloadFormat::Flv, DownloadFormat::Mp4}) {
        // The title and address come from the row and not from constants, so this fails if the
        // search delivers a page the downloader cannot use.
        DownloadAndWait(*m_window, format, m_save + std::string(row.title), std::string(row.url));
    }
    EXPECT_TRUE(m_reports.empty());
    EXPECT_EQ(ReadAll(m_save + "Sunrise over the harbour.flv"), Served("dQw4w9WgXcQ.flv"));
    EXPECT_EQ(ReadAll(m_save + "Sunrise over the harbour.mp4"), Served("dQw4w9WgXcQ.mp4"));
}

// Window mode notes what it saved in the archive the user keeps for yt-dlp: the row is marked
// at once, and a second download of it asks first.
TEST_F(RealDownloadTest, WindowModeKeepsTheArchiveAndAsksBeforeADownloadAgain)
{
    LocalService service;
    const std::string archive = m_save + "yt-dlp archive.txt";
    {
        std::ofstream(archive) << "youtube written-by-yt-dlp\n";
    }
    m_session.settings.archive = archive;
    m_session.settings.source = "peertube:http://" + service.host();
    m_window->SettingsChanged();
    SearchAndWait(*m_window, "harbour");
    ASSERT_GE(RowCount(*m_window), 1);
    const QModelIndex title = m_window->Results().index(0, 0);
    EXPECT_FALSE(title.data(Qt::ToolTipRole).isValid());  // no mark, no tip of where it went
    SelectRow(*m_window, 0);
    m_window->DownloadSelectedInto(DownloadFormat::Mp4, m_save);
    WaitForDownloads(m_window->Downloads());
    EXPECT_TRUE(m_reports.empty());
    EXPECT_EQ(ReadAll(m_save + "Sunrise over the harbour.mp4"), Served("dQw4w9WgXcQ.mp4"));
    const std::string key = "peertube " + std::string(m_window->Results().Record(0).id);
    EXPECT_EQ(ReadAll(archive), "youtube written-by-yt-dlp\n" + key + "\n");
    EXPECT_NE(title.data(Qt::ToolTipRole).toString().toStdString().find("harbour.mp4"),
              std::string::npos);

    m_window->show();
    SelectRow(*m_window, 0);
    m_window->DownloadSelectedInto(DownloadFormat::Mp4, m_save);
    auto* question = m_window->findChild<QMessageBox*>(QStringLiteral("downloadAgainQuestion"));
    ASSERT_NE(question, nullptr);
    question->button(QMessageBox::No)->click();
    WaitForDownloads(m_window->Downloads());
    EXPECT_FALSE(platform::PathExists(m_save + "Sunrise over the harbour (2).mp4"));
}
