// SPDX-License-Identifier: MIT
// The main window of the Windows build, under Wine: it searches the demo service (started on
// loopback by scripts/windows test, its address in KORVANA_TEST_SERVICE), lists and sorts the
// rows, previews a thumbnail, and downloads in both modes through the stand-in downloader,
// saving under the cleaned title and never over a file that is there.
#include <gtest/gtest.h>

#include <windows.h>

#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QNetworkInformation>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "download/completion.h"
#include "download/download_manager.h"
#include "download/downloader_tools.h"
#include "download/item_commands.h"
#include "platform/beside.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/stored_settings.h"
#include "platform/windows_text.h"
#include "shell/desktop_windows.h"
#include "shell/main_window.h"
#include "shell/settings_dialog.h"
#include "shell/startup.h"
#include "shell/status_text.h"
#include "tests/window_helpers.h"
#include "tests/windows/program_folder.h"

namespace {

std::string StandIn()
{
    return ProgramFolder() + STAND_IN;
}

/// Empties what Korvana keeps between runs (in Qt's test folders): each test starts anew.
void ClearKept()
{
    for (const auto place :
         {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation,
          QStandardPaths::GenericCacheLocation}) {
        platform::RemoveTree(QStandardPaths::writableLocation(place).toStdString() + "/korvana");
    }
}

std::string Read(const std::string& path)
{
    return platform::ReadFileTail(path, 1 << 20);
}

class WindowsWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_service = platform::EnvironmentValue("KORVANA_TEST_SERVICE");
        if (m_service.empty()) {
            GTEST_SKIP() << "no demo service: scripts/windows test starts one";
        }
        ClearKept();
        m_folder = platform::MakePrivateFolder(platform::TempFolder());
        ASSERT_FALSE(m_folder.empty());
        ASSERT_TRUE(platform::MakeFolder(m_folder + "saved", false));
        StartSession(m_session);
        m_session.settings.apiHost = m_service;
        m_session.settings.source = "api2";
        m_session.settings.python = StandIn();
    }
    void TearDown() override
    {
        m_window.reset();
        m_session.workspace.Remove();
        if (!m_folder.empty()) {
            platform::RemoveTree(m_folder);
        }
    }
    MainWindow& Open()
    {
        m_window = std::make_unique<MainWindow>(m_session);
        m_window->show();
        return *m_window;
    }
    std::string Saved() const { return m_folder + "saved/"; }
    /// In list mode: downloads one listed video into Saved() and waits until its row is in
    /// state (or the time is up). Returns whether it got there.
    bool ListDownloadReaches(MainWindow& window, const std::string& id, const std::string& title,
                             DownloadFormat format, DownloadState state)
    {
        ListVideo(window,
                  {id, title, "1", "1", "0", "http://" + m_service + "/watch?v=" + id, "", ""});
        SelectRow(window, 0);
        window.DownloadSelectedInto(format, Saved());
        DownloadManager* manager = window.ListDownloads();
        return WaitUntil(
            [&] {
                return !manager->Model().Items().empty() &&
                       manager->Model().Items()[0].state == state;
            },
            60000);
    }

    std::string m_service;
    std::string m_folder;
    Session m_session;
    std::unique_ptr<MainWindow> m_window;
};

}  // namespace

TEST_F(WindowsWindowTest, SearchesListsSortsAndPreviews)
{
    MainWindow& window = Open();
    SearchAndWait(window, "cats");
    const int rows = RowCount(window);
    ASSERT_GT(rows, 1) << window.StatusText();
    // A click on the title's header sorts by it, both ways.
    QHeaderView* header = window.List()->header();
    const auto titleAt = [&](int row) {
        return window.List()->model()->index(row, 0).data().toString().toStdString();
    };
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    const std::string first = titleAt(0);
    const std::string last = titleAt(rows - 1);
    EXPECT_LE(QString::fromStdString(first).localeAwareCompare(QString::fromStdString(last)), 0);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    EXPECT_EQ(titleAt(0), last);

    // The thumbnail of the top row arrives in its own window.
    window.List()->selectionModel()->select(
        window.List()->model()->index(0, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    window.PreviewSelected();
    ASSERT_TRUE(WaitUntil([&] { return !window.FetchingPreview(); }, 60000));
    QWidget* thumbnail = window.Thumbnail();
    ASSERT_NE(thumbnail, nullptr) << window.StatusText();
    EXPECT_EQ(thumbnail->windowTitle(), QStringLiteral("Thumbnail"));
    EXPECT_GT(Find(thumbnail, "thumbnailPicture")->width(), 10);
    thumbnail->close();
    // (qWaitFor also runs the deferred delete of the closed window.)
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.Thumbnail() == nullptr; }, 10000));
}

TEST_F(WindowsWindowTest, WindowModeSavesUnderTheCleanedTitleAndNeverOverAFile)
{
    MainWindow& window = Open();
    // A title with what Windows refuses in a name, and a file that has its cleaned name.
    ListVideo(window, {"w1", "What? A \"cat\": <yes>", "1", "1", "0",
                       "http://" + m_service + "/watch?v=w1", "", ""});
    const std::string clean = TargetStem("What? A \"cat\": <yes>");
    ASSERT_TRUE(platform::WriteWholeFile(Saved() + clean + ".flv", std::string("the user's own")));
    SelectRow(window, 0);
    window.DownloadSelectedInto(DownloadFormat::Flv, Saved());
    WaitForDownloads(window.Downloads());
    EXPECT_EQ(Read(Saved() + clean + ".flv"), "the user's own");
    const std::string numbered = Saved() + clean + "[1].flv";
    EXPECT_EQ(platform::FileSize(numbered), 4 + 64 * 256) << window.StatusText();
    EXPECT_EQ(Read(numbered).substr(0, 4), std::string("FLV\x01", 4));
}

TEST_F(WindowsWindowTest, ListModeRunsTheDownloadBesideTheWindow)
{
    m_session.settings.downloads = DownloadMode{true, 2};
    MainWindow& window = Open();
    DownloadManager* manager = window.ListDownloads();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(ListDownloadReaches(window, "l1", "Lüneburg / Heide", DownloadFormat::Mp4,
                                    DownloadState::Done))
        << window.StatusText();
    const std::string saved = manager->Model().Items()[0].savedPath;
    EXPECT_EQ(platform::FolderPart(saved), Saved());
    EXPECT_EQ(platform::FileNamePart(saved), TargetStem("Lüneburg / Heide") + ".mp4");
    EXPECT_EQ(platform::FileSize(saved), 4 + 64 * 256);
    // Shown as Windows writes paths.
    std::string shown = saved;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    const QString tip =
        manager->Model().index(0, download_column::Title).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QString::fromStdString(shown))) << tip.toStdString();
    EXPECT_EQ(SavedText(m_session.text, "Cats.mp4", "C:/Users/a/Videos/"),
              "Saved 'Cats.mp4' in C:\\Users\\a\\Videos\\");
}

TEST_F(WindowsWindowTest, WithoutPythonADownloadSaysWhatToInstall)
{
    // Wine has no Python: the default interpreter is missing, as on a fresh Windows.
    m_session.settings.python = DefaultPython();
    m_session.settings.downloads = DownloadMode{true, 1};
    MainWindow& window = Open();
    DownloadManager* manager = window.ListDownloads();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(
        ListDownloadReaches(window, "n1", "No Python", DownloadFormat::Flv, DownloadState::Failed));
    EXPECT_NE(window.StatusText().find(m_session.text[Text::FailNoPython]), std::string::npos)
        << window.StatusText();
    EXPECT_EQ(platform::FileSize(Saved() + "No Python.flv"), -1);
}

TEST(WindowsPythonTest, WithoutPythonTheSettingsSayWhatToInstall)
{
    // Wine has no Python: the default interpreter is missing, as on a fresh Windows.
    const UiText text(Language::English);
    DownloaderChoice choice;
    choice.python = DefaultPython();
    EXPECT_EQ(ChoiceProblem(text, choice, {}), text[Text::FailNoPython]);
    choice.python = "C:/Python3/python.exe";
    EXPECT_EQ(ChoiceProblem(text, choice, {}),
              "The downloader's interpreter C:/Python3/python.exe was not found: choose another "
              "one in the settings.");
    EXPECT_EQ(EnvironmentPython("C:/k/yt-dlp"), "C:/k/yt-dlp/Scripts/python.exe");

    // The downloader's update ends with the same sentence, not with python.exe's start.
    const std::string folder = platform::MakePrivateFolder(platform::TempFolder());
    std::atomic<bool> cancel{false};
    const UpdateResult update =
        UpdateDownloader(DefaultPython(), folder + "yt-dlp", "", {}, cancel);
    EXPECT_FALSE(update.updated);
    EXPECT_EQ(UpdateEndText(text, update.reason, update.indexUnreachable), text[Text::FailNoPython])
        << update.reason;
    platform::RemoveTree(folder);
}

TEST(WindowsDefaultsTest, AFreshStartSearchesSepiaSearchAndKeepsAWindowsFolder)
{
    // Nothing kept and nothing system-wide: the demo's loopback search is nobody's on Windows.
    ClearKept();
    EXPECT_EQ(platform::LoadSettings().source, "peertube:https://sepiasearch.org");

    const auto isFolder = [](const std::string& folder) { return folder != "gone"; };
    struct Case {
        const char* stored;
        const char* expected;
    };
    for (const Case& c :
         {Case{"C:/users/a/Videos/clips", "C:/users/a/Videos/clips/"},
          Case{"D:\\clips\\", "D:\\clips\\"}, Case{"\\\\nas\\videos", "\\\\nas\\videos/"},
          Case{"C:relative", "C:/users/a/"}, Case{"clips", "C:/users/a/"}}) {
        EXPECT_EQ(platform::FirstSaveFolder(c.stored, "gone", "C:/users/a", isFolder), c.expected)
            << c.stored;
    }
}

TEST(WindowsIconTest, KorvanaExeAndItsNotificationsCarryItsIcon)
{
    // Qt's Windows integration gives the windows the icon named IDI_ICON1, and no other.
    const std::wstring exe = platform::Wide(ProgramFolder() + "korvana.exe");
    HMODULE program = LoadLibraryExW(exe.c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    const wchar_t* groupIcon = MAKEINTRESOURCEW(14);  // RT_GROUP_ICON, in its wide form
    EXPECT_NE(FindResourceW(program, L"IDI_ICON1", groupIcon), nullptr);
    FreeLibrary(program);

    // (This test program carries the same icon under the same name.) A tray icon without
    // an icon shows no message.
    DesktopWindows bus;
    bus.Notify(QStringLiteral("Downloaded"), QStringLiteral("A video"), QString(), QString(),
               QString(), QString());
    auto* tray = bus.findChild<QSystemTrayIcon*>();
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(tray->icon().isNull());
}

TEST(WindowsFontsTest, TheDialogFaceIsThereAsOnWindows)
{
    // Windows' message font, Tahoma under Wine, is the face the widgets get, not a stand-in.
    const QFont dialog = QApplication::font();
    EXPECT_EQ(QFontInfo(dialog).family(), dialog.family());
}

TEST(WindowsNetworkTest, TheNetworkListManagerTellsWhetherTheComputerIsOnline)
{
    // Without it the offline question is never asked.
    ASSERT_TRUE(
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability));
    EXPECT_EQ(QNetworkInformation::instance()->backendName(), QStringLiteral("networklistmanager"));
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    SetEnvironmentVariableW(L"KORVANA_ASSUME_ONLINE", L"1");
    InitApplication(argv[0]);
    // What a run keeps between runs (the settings, the download list) goes to Qt's test
    // folders, not the user's; each test empties them first.
    QStandardPaths::setTestModeEnabled(true);
    const int result = RUN_ALL_TESTS();
    beside::ShutDown(std::chrono::seconds(60));
    ClearKept();
    return result;
}
