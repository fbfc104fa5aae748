// SPDX-License-Identifier: MIT
// The main window in list mode: downloads run beside it in the download list while it stays
// shown and answering; a row is cancelled from its menu entry; finished videos get a check mark;
// a quit while downloads run asks once. Window mode has no list at all.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>
#include <optional>

#include "download/download_manager.h"
#include "download/download_store.h"
#include "platform/files.h"
#include "shell/download_panel.h"
#include "tests/local_service.h"
#include "tests/window_helpers.h"

namespace {

class ListModeTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = platform::MakePrivateFolder(platform::TempFolder());
        mkdir((m_folder + "catalog").c_str(), 0700);
        mkdir((m_folder + "saved").c_str(), 0700);
        WriteMediaCatalog(m_folder + "catalog/", {300000, 300000, 300000});
        // Each test's list and partial files of its own.
        setenv("XDG_DATA_HOME", (m_folder + "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_folder + "cache").c_str(), 1);
        // Ten seconds a video: long enough that every slot's downloader pays for its start, so
        // that three run at once even on a busy machine.
        m_service = std::make_unique<LocalService>(
            std::vector<std::string>{"--catalog", m_folder + "catalog/", "--rate", "30000"});
        StartSession(m_session);
        m_session.settings.apiHost = m_service->host();
        m_session.settings.source = "api2";
        m_session.settings.python = "/usr/bin/python3";
        m_session.settings.downloads = DownloadMode{true, 3};
    }
    void TearDown() override
    {
        m_window.reset();
        m_session.workspace.Remove();
        platform::RemoveTree(m_folder);
    }
    MainWindow& Open()
    {
        m_window = std::make_unique<MainWindow>(m_session);
        m_window->show();
        return *m_window;
    }
    static DownloadState StateOf(MainWindow& window, int row)
    {
        return window.ListDownloads()->Model().Items()[static_cast<std::size_t>(row)].state;
    }

    std::string m_folder;
    std::unique_ptr<LocalService> m_service;
    Session m_session;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(ListModeTest, DownloadsRunBesideTheWindowWhichStaysShownAndAnswering)
{
    MainWindow& window = Open();
    DownloadManager* manager = window.ListDownloads();
    ASSERT_NE(manager, nullptr);
    auto* list = Find<QTreeView>(&window, "downloadList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->accessibleName(), QStringLiteral("Downloads"));

    SearchAndWait(window, "media");
    ASSERT_EQ(RowCount(window), 3);
    window.List()->selectAll();
    window.DownloadSelectedInto(DownloadFormat::Mp4, m_folder + "saved/");
    ASSERT_TRUE(WaitUntil([&] { return manager->Running() == 3; }, 30000));
    EXPECT_TRUE(window.isVisible());

    // The window answers meanwhile: a search runs and ends.
    SearchAndWait(window, "media");
    EXPECT_EQ(manager->Running(), 3);

    // The second row is cancelled from its menu entry.
    list->selectionModel()->select(manager->Model().index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QAction* cancel = window.Panel()->ActionFor(RowAction::Cancel);
    ASSERT_TRUE(cancel->isEnabled());
    cancel->trigger();
    EXPECT_EQ(StateOf(window, 1), DownloadState::Cancelled);

    ASSERT_TRUE(WaitUntil(
        [&] {
            return StateOf(window, 0) == DownloadState::Done &&
                   StateOf(window, 2) == DownloadState::Done;
        },
        60000));
    EXPECT_TRUE(platform::PathExists(m_folder + "saved/Media 0.mp4"));
    EXPECT_FALSE(platform::PathExists(m_folder + "saved/Media 1.mp4"));
    EXPECT_TRUE(platform::PathExists(m_folder + "saved/Media 2.mp4"));
    // The total line follows within a moment.
    const auto* total = Find<QLabel>(&window, "downloadTotal");
    WaitUntil([&] { return total->text().startsWith(QStringLiteral("2 done")); }, 5000);
    EXPECT_EQ(total->text().toStdString(),
              "2 done, 0 failed, 0 running, 0 waiting, 0 paused, 1 cancelled");
    EXPECT_NE(TextOf(Find<QLabel>(&window, "statusText")).find("Saved"), std::string::npos);

    // The finished ones are marked in the results, with where they went.
    const QModelIndex first = window.Results().index(0, 0);
    const QModelIndex second = window.Results().index(1, 0);
    EXPECT_NE(first.data(Qt::ToolTipRole).toString().toStdString().find("Media 0.mp4"),
              std::string::npos);
    EXPECT_TRUE(second.data(Qt::ToolTipRole).toString().isEmpty());

    // Queuing a finished one again asks first; no keeps the list as it is.
    window.List()->clearSelection();
    SelectRow(window, 0);
    window.DownloadSelectedInto(DownloadFormat::Mp4, m_folder + "saved/");
    QMessageBox* again = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] { return (again = Find<QMessageBox>(&window, "downloadAgainQuestion")) != nullptr; },
        10000));
    again->button(QMessageBox::No)->click();
    EXPECT_EQ(manager->Model().rowCount(), 3);
}

// A folder no file can go to is refused when it is chosen, with its reason, before anything
// downloads.
// A row is downloaded from the source it came from, whatever the drop-down shows by then: its
// extractor, its archive key and the list's Source column are its own.
TEST_F(ListModeTest, ARowGoesToItsOwnSourceWhateverSourceIsChosen)
{
    MainWindow& window = Open();
    SearchAndWait(window, "media");
    ASSERT_GE(RowCount(window), 1);
    auto* choice = Find<QComboBox>(&window, "sourceChoice");
    ASSERT_NE(choice, nullptr);
    const int youtube = choice->findText(QStringLiteral("YouTube"));
    choice->setCurrentIndex(youtube);
    Q_EMIT choice->activated(youtube);  // as the user's pick
    ASSERT_EQ(m_session.settings.source, "youtube");
    SelectRow(window, 0);
    window.DownloadSelectedInto(DownloadFormat::Mp4, m_folder + "saved/");
    DownloadManager* manager = window.ListDownloads();
    ASSERT_EQ(manager->Model().Items().size(), 1U);
    const DownloadItem& item = manager->Model().Items()[0];
    EXPECT_EQ(item.source, "api2");
    EXPECT_EQ(item.extractor, "Generic");
    EXPECT_EQ(item.ArchiveKey(), "generic m0");
    EXPECT_EQ(manager->Model().CellText(0, download_column::Source).toStdString(),
              "Tag search (api2)");
    // The sound alone is offered here, where the list's downloaders take it out.
    for (const char* audio : {"downloadMp3Action", "downloadAudioAction"}) {
        ASSERT_NE(Find<QAction>(&window, audio), nullptr) << audio;
        EXPECT_TRUE(Find<QAction>(&window, audio)->isVisible()) << audio;
    }
}

TEST_F(ListModeTest, AnUnwritableFolderIsRefusedWhenChosen)
{
    MainWindow& window = Open();
    DownloadManager* manager = window.ListDownloads();
    SearchAndWait(window, "media");
    SelectRow(window, 0);
    const std::string before = m_session.settings.lastFolder;
    window.DownloadSelectedInto(DownloadFormat::Mp4, "/proc/");
    EXPECT_EQ(manager->Model().rowCount(), 0);
    EXPECT_EQ(m_session.settings.lastFolder, before);
    EXPECT_EQ(
        TextOf(Find<QLabel>(&window, "statusText")).rfind("Korvana cannot save in /proc/ (", 0), 0U)
        << TextOf(Find<QLabel>(&window, "statusText"));
}

// A row whose video is kept elsewhere opens that file, and asks before it goes.
TEST_F(ListModeTest, AKeptVideoOpensFromItsRowWhichAsksBeforeItGoes)
{
    const std::string kept = m_folder + "data/korvana/kept/Media 0.mp4";
    QDir().mkpath(QString::fromStdString(m_folder + "data/korvana/kept"));
    platform::WriteWholeFile(kept, std::string("video"));
    StoredList list;
    DownloadItem item;
    item.id = 1;
    item.title = "Media 0";
    item.state = DownloadState::Failed;
    item.reason = "could not be saved in /media/stick/ (Read-only file system); kept at " + kept;
    item.keptPath = kept;
    DownloadItem waiting = item;
    waiting.id = 2;
    waiting.state = DownloadState::Queued;
    waiting.login = true;
    waiting.user = "demo";
    list.items = {item, waiting};
    list.nextId = 3;
    ASSERT_TRUE(DownloadStore(m_folder + "data/korvana/downloads.json").Save(list).written);

    MainWindow& window = Open();
    DownloadManager* manager = window.ListDownloads();
    ASSERT_EQ(manager->Model().rowCount(), 2);
    EXPECT_EQ(manager->Model().Items()[1].state, DownloadState::NeedsAccount);
    // What the list found is said once the window stands.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return TextOf(Find<QLabel>(&window, "statusText")) ==
                   "1 download waits for the password of demo: tick the login, type the "
                   "password and choose Resume.";
        },
        10000))
        << TextOf(Find<QLabel>(&window, "statusText"));
    EXPECT_TRUE(Applies(manager->Model().Items()[0], RowAction::Open));
    EXPECT_TRUE(Applies(manager->Model().Items()[0], RowAction::ShowInFolder));
    auto* view = Find<QTreeView>(&window, "downloadList");
    view->setCurrentIndex(view->model()->index(0, 0));
    auto* remove = Find<QAction>(&window, "removeAction");
    // Answered questions go later (deleteLater): the one asked now is the one shown.
    const auto shown = [&window]() -> QMessageBox* {
        for (auto* box : window.findChildren<QMessageBox*>(QStringLiteral("removeKeptQuestion"))) {
            if (box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    };
    for (const bool yes : {false, true}) {
        remove->trigger();
        QMessageBox* question = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (question = shown()) != nullptr; }, 10000));
        EXPECT_NE(question->text().toStdString().find(kept), std::string::npos);
        question->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        ASSERT_TRUE(WaitUntil([&] { return shown() == nullptr; }, 10000));
        EXPECT_EQ(manager->Model().rowCount(), yes ? 1 : 2);
    }
    EXPECT_TRUE(platform::PathExists(kept));
}

// A running row goes only after a question (asked without a loop of its own); others go at
// once.
TEST_F(ListModeTest, RemovingARunningRowAsksFirst)
{
    MainWindow& window = Open();
    DownloadManager* manager = window.ListDownloads();
    SearchAndWait(window, "media");
    SelectRow(window, 0);
    window.DownloadSelectedInto(DownloadFormat::Mp4, m_folder + "saved/");
    ASSERT_TRUE(WaitUntil([&] { return manager->Running() == 1; }, 30000));
    auto* view = Find<QTreeView>(&window, "downloadList");
    view->selectionModel()->select(manager->Model().index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const auto shown = [&window]() -> QMessageBox* {
        for (auto* box :
             window.findChildren<QMessageBox*>(QStringLiteral("removeRunningQuestion"))) {
            if (box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    };
    for (const bool yes : {false, true}) {
        window.Panel()->ActionFor(RowAction::Remove)->trigger();
        // The trigger has returned: the question waits in the one loop.
        EXPECT_EQ(manager->Model().rowCount(), 1);
        QMessageBox* question = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (question = shown()) != nullptr; }, 10000));
        EXPECT_EQ(question->text().toStdString(),
                  "1 download is still running: removing its row stops it, and what it fetched "
                  "so far is lost. Remove from the list all the same?");
        question->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        ASSERT_TRUE(WaitUntil([&] { return shown() == nullptr; }, 10000));
        EXPECT_EQ(manager->Model().rowCount(), yes ? 0 : 1);
    }
    EXPECT_EQ(manager->Running(), 0);
}

// After a start the rows that still have work are in view, not the history above them; a
// header click sorts the list and the actions take the rows the user sees; the history goes
// in one step.
TEST_F(ListModeTest, TheListShowsItsWorkSortsByItsHeaderAndDropsItsHistoryAtOnce)
{
    StoredList list;
    for (int i = 0; i < 36; ++i) {
        DownloadItem& item = list.items.emplace_back();
        item.id = static_cast<std::uint64_t>(i + 1);
        item.title =
            "Big river documentary, a long film in many parts: part " + std::to_string(10 + i);
        item.state = DownloadState::Done;
        item.savedPath = m_folder + "saved/" + item.title + ".mp4";
        item.total = item.done = 1000;
        item.finishedAt = QDateTime::currentSecsSinceEpoch();
    }
    for (int i = 0; i < 3; ++i) {
        // Waiting for a password: they stay put while the test looks.
        DownloadItem& item = list.items.emplace_back();
        item.id = static_cast<std::uint64_t>(37 + i);
        item.title = "Waiting " + std::to_string(i);
        item.url = "http://127.0.0.1:9/" + std::to_string(i);
        item.login = true;
        item.user = "demo";
    }
    list.nextId = 40;
    QDir().mkpath(QString::fromStdString(m_folder + "data/korvana"));
    ASSERT_TRUE(DownloadStore(m_folder + "data/korvana/downloads.json").Save(list).written);

    MainWindow& window = Open();
    window.resize(900, 700);
    DownloadManager* manager = window.ListDownloads();
    DownloadListModel& model = manager->Model();
    ASSERT_EQ(model.rowCount(), 39);
    auto* view = Find<QTreeView>(&window, "downloadList");
    const auto inView = [view](const QModelIndex& index) {
        return view->viewport()->rect().contains(view->visualRect(index));
    };
    ASSERT_TRUE(WaitUntil([&] { return inView(model.index(36, 0)); }, 10000));
    EXPECT_FALSE(inView(model.index(0, 0)));

    // The title takes the room the other columns leave, and follows the window.
    const auto othersWidth = [view] {
        int width = 0;
        for (int c = download_column::Title + 1; c < download_column::Count; ++c) {
            width += view->header()->sectionSize(c);
        }
        return width;
    };
    EXPECT_EQ(view->header()->sectionSize(download_column::Title),
              view->viewport()->width() - othersWidth());
    const int before = view->header()->sectionSize(download_column::Title);
    window.resize(1000, 700);
    ASSERT_TRUE(WaitUntil(
        [&] { return view->header()->sectionSize(download_column::Title) >= before + 100; },
        10000));

    // State ascending puts the waiting rows first; Title twice goes by title descending.
    const auto click = [view](int column) {
        QTest::mouseClick(view->header()->viewport(), Qt::LeftButton, {},
                          QPoint(view->header()->sectionViewportPosition(column) + 5, 5));
    };
    click(download_column::Title);
    click(download_column::Title);
    EXPECT_EQ(model.ItemAt(0)->title, "Waiting 2");
    EXPECT_EQ(model.ItemAt(3)->title, "Big river documentary, a long film in many parts: part 45");
    click(download_column::State);
    EXPECT_EQ(model.ItemAt(0)->title, "Waiting 2");
    EXPECT_EQ(model.ItemAt(3)->state, DownloadState::Done);
    // The row shown second goes, and no question is asked for it.
    view->selectionModel()->select(model.index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(window.Panel()->SelectedIds(), std::vector<std::uint64_t>{38});
    window.Panel()->ActionFor(RowAction::Remove)->trigger();
    EXPECT_EQ(model.Find(38), nullptr);
    EXPECT_EQ(model.rowCount(), 38);

    auto* removeFinished = Find<QAction>(&window, "removeFinishedAction");
    ASSERT_NE(removeFinished, nullptr);
    EXPECT_TRUE(removeFinished->isEnabled());
    removeFinished->trigger();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_FALSE(removeFinished->isEnabled());
    EXPECT_TRUE(window.findChildren<QMessageBox*>().empty());
}

// With "Save downloads in" set, a download asks for no folder; a folder that went is said and
// nothing is queued.
TEST_F(ListModeTest, TheFolderOfTheSettingsIsTakenWithoutAQuestion)
{
    m_session.settings.saveFolder = m_folder + "saved/";
    MainWindow& window = Open();
    DownloadManager* manager = window.ListDownloads();
    SearchAndWait(window, "media");
    SelectRow(window, 0);
    window.DownloadSelected(DownloadFormat::Mp4);
    EXPECT_EQ(Find<QWidget>(&window, "folderChooser"), nullptr);
    ASSERT_EQ(manager->Model().rowCount(), 1);
    EXPECT_EQ(manager->Model().Items()[0].target, m_folder + "saved/Media 0");

    m_session.settings.saveFolder = m_folder + "gone/";
    window.DownloadSelected(DownloadFormat::Mp4);
    EXPECT_EQ(Find<QWidget>(&window, "folderChooser"), nullptr);
    EXPECT_EQ(manager->Model().rowCount(), 1);
    EXPECT_NE(window.StatusText().find("cannot save in " + m_folder + "gone/"), std::string::npos)
        << window.StatusText();
}

// The mode chosen in the settings applies at once while nothing runs: the list comes and goes
// in the window, which keeps laying it out; while a download runs the change waits for the
// next start.
TEST_F(ListModeTest, TheModeChosenAppliesAtOnceWhileNothingRuns)
{
    m_session.settings.downloads = DownloadMode{};
    MainWindow& window = Open();
    const QRect area = window.List()->geometry();
    m_session.settings.downloads = DownloadMode{true, 2};
    window.TakeDownloadSettings();
    ASSERT_NE(window.ListDownloads(), nullptr);
    EXPECT_EQ(window.ListDownloads()->Options().parallel, 2);
    auto* splitter = Find<QWidget>(&window, "listSplitter");
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->geometry(), area);
    EXPECT_TRUE(Find<QTreeView>(&window, "downloadList")->isVisible());
    EXPECT_EQ(window.StatusText(), "Downloads now go to the download list below the results.");
    window.resize(window.width() + 100, window.height() + 50);
    EXPECT_EQ(splitter->geometry(), area.adjusted(0, 0, 100, 50));

    // A download runs: the change back waits.
    SearchAndWait(window, "media");
    SelectRow(window, 0);
    window.DownloadSelectedInto(DownloadFormat::Mp4, m_folder + "saved/");
    ASSERT_TRUE(WaitUntil([&] { return window.ListDownloads()->Running() == 1; }, 30000));
    m_session.settings.downloads = DownloadMode{};
    window.TakeDownloadSettings();
    ASSERT_NE(window.ListDownloads(), nullptr);
    EXPECT_EQ(window.StatusText(), "The new download settings apply from the next start.");

    window.ListDownloads()->Act(RowAction::Cancel, {window.ListDownloads()->Items()[0].id});
    window.TakeDownloadSettings();
    EXPECT_EQ(window.ListDownloads(), nullptr);
    EXPECT_EQ(Find<QWidget>(&window, "downloadList"), nullptr);
    EXPECT_EQ(window.List()->parentWidget(), &window);
    EXPECT_EQ(window.List()->geometry(), area.adjusted(0, 0, 100, 50));
    EXPECT_TRUE(window.List()->isVisible());
    EXPECT_EQ(window.StatusText(), "Downloads now run one after another, each in its own window.");
    window.resize(window.width() - 100, window.height() - 50);
    EXPECT_EQ(window.List()->geometry(), area);
    // The results lost their marks with the list; they still answer.
    EXPECT_TRUE(window.Results().index(0, 0).data(Qt::ToolTipRole).toString().isEmpty());
}

// The window is drawn before the downloaders start: their start would hold back its first
// paint by the time a process takes to start, and the first download still finds one ready.
TEST_F(ListModeTest, TheDownloadersStartOnceTheWindowIsDrawn)
{
    m_window = std::make_unique<MainWindow>(m_session);
    DownloadManager* manager = m_window->ListDownloads();
    ASSERT_NE(manager, nullptr);
    std::optional<std::size_t> atFirstPaint;
    PaintWatch watch([&] {
        if (!atFirstPaint) {
            atFirstPaint = manager->DownloaderPids().size();
        }
    });
    m_window->installEventFilter(&watch);
    m_window->show();
    ASSERT_TRUE(WaitUntil([&] { return !manager->DownloaderPids().empty(); }, 10000));
    ASSERT_TRUE(atFirstPaint.has_value());
    EXPECT_EQ(*atFirstPaint, 0U);
}

// The quit ends the application's loop: it comes after every test that waits on it.
TEST_F(ListModeTest, AQuitWhileDownloadsRunAsksOnceAndKeepsThemQueued)
{
    MainWindow& window = Open();
    DownloadManager* manager = window.ListDownloads();
    SearchAndWait(window, "media");
    SelectRow(window, 0);
    window.DownloadSelectedInto(DownloadFormat::Mp4, m_folder + "saved/");
    ASSERT_TRUE(WaitUntil([&] { return manager->Running() == 1; }, 30000));

    window.close();
    QMessageBox* question = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] { return (question = Find<QMessageBox>(&window, "quitQuestion")) != nullptr; }, 10000));
    EXPECT_EQ(question->text().toStdString(),
              "Downloads are not finished: 1 running, 0 waiting. Quit and resume them next time?");
    EXPECT_TRUE(window.isVisible());
    question->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, 10000));
    EXPECT_TRUE(manager->DownloaderPids().empty());
    const StoredList kept =
        DownloadStore(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
            "/korvana/downloads.json")
            .Load(0)
            .list;
    ASSERT_FALSE(kept.items.empty());
    EXPECT_EQ(kept.items.back().state, DownloadState::Queued);
}

TEST_F(ListModeTest, WindowModeHasNoList)
{
    m_session.settings.downloads = DownloadMode{};
    MainWindow& window = Open();
    EXPECT_EQ(window.ListDownloads(), nullptr);
    EXPECT_EQ(Find<QTreeView>(&window, "downloadList"), nullptr);
}

}  // namespace
