// SPDX-License-Identifier: MIT
// The download list without a window: its states, its file, and the manager against the local
// service on loopback (parallel slots, pause and resume by byte range, stalls, restarts).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "download/completion.h"
#include "download/download_list.h"
#include "download/download_manager.h"
#include "download/download_rows.h"
#include "download/download_store.h"
#include "download/finish_burst.h"
#include "download/fragment_order.h"
#include "download/json_fields.h"
#include "download/native_transfer.h"
#include "download/plain_failure.h"
#include "download/schedule.h"
#include "download/transfer_event.h"
#include "platform/beside.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "tests/local_service.h"
#include "tests/run_until.h"

namespace {

using S = DownloadState;
using A = RowAction;

DownloadListWords EnglishWords()
{
    DownloadListWords words;
    words.headers = {QStringLiteral("Title"),    QStringLiteral("Source"), QStringLiteral("Format"),
                     QStringLiteral("Progress"), QStringLiteral("Size"),   QStringLiteral("Speed"),
                     QStringLiteral("Left"),     QStringLiteral("State")};
    words.states = {QStringLiteral("Queued"),
                    QStringLiteral("Downloading"),
                    QStringLiteral("Paused"),
                    QStringLiteral("Failed"),
                    QStringLiteral("Done"),
                    QStringLiteral("Cancelled"),
                    QStringLiteral("Needs the account")};
    words.sizeOf = QStringLiteral("%1 of %2");
    words.perSecond = QStringLiteral("%1/s");
    words.totalLine =
        QStringLiteral("%1 done, %2 failed, %3 running, %4 waiting, %5 paused, %6 cancelled");
    words.totalSpeed = QStringLiteral(" \u2013 %1, %2 left");
    words.savedAt = QStringLiteral("Saved as %1");
    return words;
}

TEST(DownloadStates, EveryActionFromEveryState)
{
    const std::optional<S> no;
    struct Case {
        S from;
        std::optional<S> pause, resume, cancel, retry, open;
    };
    const Case cases[] = {
        {S::Queued, S::Paused, no, S::Cancelled, no, no},
        {S::Downloading, S::Paused, no, S::Cancelled, no, no},
        {S::Paused, no, S::Queued, S::Cancelled, no, no},
        {S::Failed, no, no, S::Cancelled, S::Queued, no},
        {S::Done, no, no, no, no, S::Done},
        {S::Cancelled, no, no, no, S::Queued, no},
        {S::NeedsAccount, no, S::Queued, S::Cancelled, no, no},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.from));
        EXPECT_EQ(StateAfter(c.from, A::Pause), c.pause);
        EXPECT_EQ(StateAfter(c.from, A::Resume), c.resume);
        EXPECT_EQ(StateAfter(c.from, A::Cancel), c.cancel);
        EXPECT_EQ(StateAfter(c.from, A::Retry), c.retry);
        EXPECT_EQ(StateAfter(c.from, A::Open), c.open);
        EXPECT_EQ(StateAfter(c.from, A::ShowInFolder), c.open);
        EXPECT_TRUE(ActionApplies(c.from, A::Remove));
    }
}

// The downloads' own events move rows by the same table as the user's actions.
TEST(DownloadStates, EveryEngineEventFromEveryState)
{
    const std::optional<S> no;
    using E = RowEvent;
    const E events[] = {E::Started,    E::Finished,     E::Failed,         E::Stalled,
                        E::Suspended,  E::AccountGiven, E::AccountMissing, E::FileChanged,
                        E::FoundSaved, E::RateLimited};
    struct Case {
        S from;
        std::array<std::optional<S>, std::size(events)> to;
    };
    const Case cases[] = {
        {S::Queued,
         {S::Downloading, no, S::Failed, no, no, no, S::NeedsAccount, no, S::Done, S::Queued}},
        {S::Downloading,
         {no, S::Done, S::Failed, S::Queued, S::Queued, no, no, S::Downloading, S::Done,
          S::Queued}},
        {S::Paused, {no, no, no, no, no, no, no, no, S::Done, no}},
        {S::Failed, {no, no, no, no, no, no, no, no, S::Done, no}},
        {S::Done, {no, no, no, no, no, no, no, no, no, no}},
        {S::Cancelled, {no, no, no, no, no, no, no, no, no, no}},
        {S::NeedsAccount, {no, no, no, no, no, S::Queued, no, no, S::Done, no}},
    };
    static_assert(std::size(cases) == kDownloadStateCount);
    for (const Case& c : cases) {
        for (std::size_t e = 0; e < std::size(events); ++e) {
            EXPECT_EQ(StateAfter(c.from, events[e]), c.to[e])
                << "state " << static_cast<int>(c.from) << ", event "
                << static_cast<int>(events[e]);
        }
    }
}

// A site that refuses for being asked too often is left alone for a while, the longer the more
// often it refuses, YouTube as it says for an hour; and a batch from YouTube is paced.
TEST(DownloadStates, ASiteAskedTooOftenIsLeftAloneAndYouTubeIsPaced)
{
    EXPECT_EQ(SiteOf("Youtube", "https://www.youtube.com/watch?v=x"), "youtube");
    EXPECT_EQ(SiteOf("youtube:tab", "https://youtube.com/@a"), "youtube");
    EXPECT_EQ(SiteOf("PeerTube", "https://Framatube.org/w/1"), "framatube.org");
    EXPECT_EQ(SiteOf("Generic", "http://127.0.0.1:8408/watch?v=a"), "127.0.0.1");
    EXPECT_EQ(SiteOf("Vimeo", "not an address"), "vimeo");
    const struct {
        const char* site;
        int times;
        long long seconds;
    } parks[] = {{"youtube", 1, 3600},  {"youtube", 4, 3600},  {"vimeo.com", 1, 60},
                 {"vimeo.com", 2, 120}, {"vimeo.com", 5, 960}, {"vimeo.com", 9, 1800}};
    for (const auto& c : parks) {
        EXPECT_EQ(ParkSeconds(c.site, c.times), c.seconds) << c.site << " " << c.times;
    }
    EXPECT_EQ(PaceSeconds("youtube", 3, 0.5), 0);  // a few in a row are not paced
    EXPECT_EQ(PaceSeconds("youtube", 4, 0.0), 10);
    EXPECT_EQ(PaceSeconds("youtube", 40, 0.5), 15);
    EXPECT_EQ(PaceSeconds("vimeo.com", 40, 0.5), 0);
    EXPECT_EQ(RequestPauseSeconds("youtube", 40), 0.75);
    EXPECT_EQ(RequestPauseSeconds("youtube", 2), 0);
    EXPECT_EQ(RequestPauseSeconds("vimeo.com", 40), 0);
    for (const char* words :
         {"HTTP Error 429: Too Many Requests",
          "[youtube] x: This content isn't available, try again later. The current session has "
          "been rate-limited by YouTube for up to an hour."}) {
        EXPECT_EQ(ClassifyFailure(words).cause, FailureCause::RateLimited) << words;
    }
    EXPECT_EQ(ClassifyFailure("HTTP Error 503: Service Unavailable").cause,
              FailureCause::HttpStatus);
}

// Up to the cores a downloader starts for any row that waits; beyond, another starts only
// when the rows waiting would keep those there are busy longer than starting one takes: many
// short videos on a fast line go through the downloaders started, long ones get one each.
TEST(DownloadStates, ADownloaderStartsWhenItPaysForItsStart)
{
    struct Case {
        int waiting, downloaders, cores;
        double perVideo, start;
        bool worth;
    };
    for (const Case& c : std::vector<Case>{{0, 0, 2, 0, 0.7, false},
                                           {1, 0, 2, 0, 0.7, true},
                                           {1, 1, 2, 0, 0.7, true},
                                           {1, 1, 1, 0, 0.7, false},
                                           {18, 2, 2, 0.05, 0.7, false},
                                           {18, 2, 2, 0.1, 0.7, true},
                                           {18, 2, 2, 0.0, 0.7, false},
                                           {3, 3, 2, 30, 0.7, true},
                                           {1, 9, 2, 5, 0.7, false}}) {
        EXPECT_EQ(WorthStarting(c.waiting, c.downloaders, c.cores, c.perVideo, c.start), c.worth)
            << c.waiting << " waiting, " << c.downloaders << " downloaders, " << c.cores
            << " cores, " << c.perVideo << " s a video";
    }
}

TEST(DownloadModes, ReadFromTheVariableAndTheFile)
{
    const std::pair<const char*, std::optional<DownloadMode>> cases[] = {
        {"window", DownloadMode{}},
        {"list", DownloadMode{true, 3}},
        {"list:1", DownloadMode{true, 1}},
        {"list:10", DownloadMode{true, 10}},
        {"list:0", std::nullopt},
        {"list:11", std::nullopt},
        {"list:", std::nullopt},
        {"list:2x", std::nullopt},
        {"list:007", std::nullopt},
        {"List", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, mode] : cases) {
        EXPECT_EQ(ParseDownloadMode(text), mode) << text;
        if (mode) {
            EXPECT_EQ(ParseDownloadMode(DownloadModeText(*mode)), mode) << text;
        }
    }
    EXPECT_EQ(ExtractorFor("api2"), "Generic");
    EXPECT_EQ(ExtractorFor("peertube:https://framatube.org"), "PeerTube");
    EXPECT_EQ(ExtractorFor("youtube"), "Youtube");
    EXPECT_EQ(ArchiveKey("PeerTube", "abc"), "peertube abc");
}

TEST(DownloadTexts, SizesTimesAndTheTotalLine)
{
    const std::pair<long long, const char*> sizes[] = {
        {0, "0 B"},         {999, "999 B"},      {1000, "1.00 KB"},     {1536, "1.54 KB"},
        {99940, "99.9 KB"}, {999999, "1.00 MB"}, {12345678, "12.3 MB"}, {2000000000, "2.00 GB"},
        {-1, ""},
    };
    for (const auto& [bytes, text] : sizes) {
        EXPECT_EQ(SizeText(bytes), text) << bytes;
    }
    EXPECT_EQ(TimeLeftText(-1), "");
    EXPECT_EQ(TimeLeftText(65), "1:05");
    EXPECT_EQ(TimeLeftText(3723), "1:02:03");
    EXPECT_EQ(PercentDone(50, 200), 25);
    EXPECT_EQ(PercentDone(300, 200), 100);
    EXPECT_EQ(PercentDone(5, -1), std::nullopt);

    std::vector<DownloadItem> items(6);
    items[0].state = S::Done;
    items[1].state = S::Failed;
    items[2].state = S::Downloading;
    items[2].done = 1000;
    items[2].total = 5000;
    items[2].speed = 1000;
    items[3].state = S::Downloading;
    items[3].done = 0;
    items[3].total = 2000;
    items[3].speed = 1000;
    items[4].state = S::Paused;
    items[5].state = S::Cancelled;
    const ListTotals totals = TotalsOf(items);
    EXPECT_EQ(totals.secondsLeft, 3);  // 6000 bytes left at 2000 a second
    EXPECT_EQ(TotalLineText(EnglishWords(), totals).toStdString(),
              "1 done, 1 failed, 2 running, 0 waiting, 1 paused, 1 cancelled \u2013 2.00 KB/s, "
              "0:03 left");
    items[3].total = -1;  // one size unknown: no time for all
    EXPECT_EQ(TotalsOf(items).secondsLeft, -1);
    items[2].speed = items[3].speed = 0;  // running, but no rate known yet: none is guessed
    EXPECT_EQ(TotalLineText(EnglishWords(), TotalsOf(items)).toStdString(),
              "1 done, 1 failed, 2 running, 0 waiting, 1 paused, 1 cancelled");
}

// The total line's time left is that of every row still to run, the waiting ones too, at the
// speed of those running.
TEST(DownloadTexts, TheTimeLeftIsThatOfTheRunningAndTheWaitingRows)
{
    struct Row {
        S state;
        long long done;
        long long total;
        double speed;
    };
    struct Case {
        const char* what;
        std::vector<Row> rows;
        int secondsLeft;
    };
    const Case cases[] = {
        {"running only", {{S::Downloading, 1000, 4000, 1000}}, 3},
        {"two waiting of known size",
         {{S::Downloading, 1000, 4000, 1000}, {S::Queued, 0, 4000, 0}, {S::Queued, 1000, 4000, 0}},
         3 + 4 + 3},
        {"waiting of unknown size count as the known ones' average",
         {{S::Downloading, 1000, 4000, 1000},
          {S::Done, 8000, 8000, 0},
          {S::Queued, 0, -1, 0},
          {S::NeedsAccount, 0, -1, 0}},
         3 + 6 + 6},
        {"paused, failed and cancelled rows wait for nobody",
         {{S::Downloading, 0, 2000, 1000},
          {S::Paused, 0, 9000, 0},
          {S::Failed, 0, 9000, 0},
          {S::Cancelled, 0, 9000, 0}},
         2},
        {"speeds add up", {{S::Downloading, 0, 4000, 1000}, {S::Downloading, 0, 4000, 1000}}, 4},
        {"a running row of unknown size", {{S::Downloading, 0, -1, 1000}}, -1},
        {"nothing runs", {{S::Queued, 0, 4000, 0}}, -1},
        {"no speed yet", {{S::Downloading, 0, 4000, 0}}, -1},
    };
    for (const Case& c : cases) {
        std::vector<DownloadItem> items;
        for (const Row& row : c.rows) {
            DownloadItem& item = items.emplace_back();
            item.state = row.state;
            item.done = row.done;
            item.total = row.total;
            item.speed = row.speed;
        }
        EXPECT_EQ(TotalsOf(items).secondsLeft, c.secondsLeft) << c.what;
    }
}

// The header's sort: what goes first in each column, ascending.
TEST(DownloadTexts, EachColumnSortsByWhatItShows)
{
    const auto row = [](S state, const char* title, long long done, long long total, double speed,
                        int left) {
        DownloadItem item;
        item.state = state;
        item.title = title;
        item.done = done;
        item.total = total;
        item.speed = speed;
        item.secondsLeft = left;
        return item;
    };
    const DownloadItem apple = row(S::Done, "apple", 10, 10, 0, -1);
    const DownloadItem banana = row(S::Downloading, "Banana", 5, 20, 300, 50);
    const DownloadItem cherry = row(S::Queued, "cherry", 0, -1, 0, -1);
    const DownloadItem date = row(S::Downloading, "date", 1, 1000, 100, 9);
    struct Case {
        int column;
        const DownloadItem& first;
        const DownloadItem& second;
    };
    const Case cases[] = {
        {download_column::Title, apple, banana},  // without case
        {download_column::Title, banana, cherry},
        {download_column::Progress, cherry, date},  // an unknown percentage first
        {download_column::Progress, banana, apple},
        {download_column::Size, cherry, apple},  // an unknown size first
        {download_column::Size, banana, date},
        {download_column::Speed, apple, date},  // a row that does not run has no speed
        {download_column::Speed, date, banana},
        {download_column::TimeLeft, cherry, date},
        {download_column::TimeLeft, date, banana},
        {download_column::State, banana, cherry},  // running, waiting, then finished
        {download_column::State, cherry, apple},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(DownloadRowLess(c.first, c.second, c.column))
            << c.column << " " << c.first.title << " " << c.second.title;
        EXPECT_FALSE(DownloadRowLess(c.second, c.first, c.column))
            << c.column << " " << c.first.title << " " << c.second.title;
    }
}

// Ends that come close together are one notification; one that ends apart is its own.
TEST(DownloadTexts, EndsCloseTogetherAreToldAsOneNotification)
{
    struct Wait {
        long long first, last, now;
        bool more;
        long long wait;
    };
    const Wait waits[] = {
        {0, 0, 0, false, 0},                       // nothing else runs or waits: at once
        {0, 0, 0, true, kBurstQuietMs},            // others run: the next end may join
        {0, 0, 1000, true, kBurstQuietMs - 1000},  // the quiet counts from the latest end
        {0, 2500, 2500, true, kBurstQuietMs},
        {0, 0, kBurstQuietMs, true, 0},  // quiet long enough: told
        {0, 29000, 29000, true, 1000},   // a steady stream is told at the latest
        {0, 40000, 40000, true, 0},
    };
    for (const Wait& w : waits) {
        EXPECT_EQ(BurstWaitMs(w.first, w.last, w.now, w.more), w.wait)
            << w.first << " " << w.last << " " << w.now << " " << w.more;
    }

    const BurstWords words{QStringLiteral("Downloaded"), QStringLiteral("Download failed"),
                           QStringLiteral("%1 videos downloaded"),
                           QStringLiteral("%1 downloads failed"), QStringLiteral("%1 failed")};
    const FinishedRow saved{"Cats", true, "/v/Cats.mp4", ""};
    const FinishedRow savedElsewhere{"Dogs", true, "/w/Dogs.mp4", ""};
    const FinishedRow failed{"Sea", false, "", "the video is gone"};
    struct Case {
        std::vector<FinishedRow> ends;
        const char* summary;
        const char* body;
        const char* file;
        const char* folder;
    };
    const Case cases[] = {
        {{saved}, "Downloaded", "Cats", "/v/Cats.mp4", "/v/"},
        {{failed}, "Download failed", "Sea: the video is gone", "", ""},
        {std::vector<FinishedRow>(26, saved), "26 videos downloaded", "/v/", "", "/v/"},
        {{saved, failed, savedElsewhere}, "2 videos downloaded", "1 failed", "", "/w/"},
        {{failed, failed}, "2 downloads failed", "", "", ""},
    };
    for (const Case& c : cases) {
        const BurstNotice notice = NoticeOf(c.ends, words);
        EXPECT_EQ(notice.summary.toStdString(), c.summary);
        EXPECT_EQ(notice.body.toStdString(), c.body) << c.summary;
        EXPECT_EQ(notice.file, c.file) << c.summary;
        EXPECT_EQ(notice.folder, c.folder) << c.summary;
    }
}

TEST(DownloadTexts, TheSpeedIsTakenOverTheLastSecondsAndNeverGuessed)
{
    struct Case {
        std::vector<ProgressSample> samples;
        double speed;
    };
    const Case cases[] = {
        {{}, 0},
        {{{0, 0}, {300, 80000}}, 0},  // a first burst over less than a second tells nothing
        {{{0, 0}, {1000, 800}}, 800},
        {{{0, 0}, {2000, 1000}, {4000, 5000}}, 1250},
        // Older than the window: only the last five seconds count.
        {{{0, 0}, {3000, 100000}, {6500, 107000}, {7000, 108000}}, 2000},
        // A restart from zero starts the window again.
        {{{0, 0}, {2000, 50000}, {3000, 10}, {3500, 510}}, 0},
    };
    for (const Case& c : cases) {
        std::vector<ProgressSample> kept;
        for (const ProgressSample& s : c.samples) {
            AddSample(kept, s);
        }
        EXPECT_DOUBLE_EQ(SpeedOf(kept), c.speed) << c.samples.size();
    }
    EXPECT_EQ(SecondsLeft(1000, 5000, 2000), 2);
    EXPECT_EQ(SecondsLeft(1000, -1, 2000), -1);
    EXPECT_EQ(SecondsLeft(1000, 5000, 0), -1);
}

TEST(DownloadTexts, ToolTipsShowMarkupAsText)
{
    DownloadRows rows;
    DownloadListModel model(EnglishWords(), rows);
    DownloadItem item;
    item.id = 1;
    item.title = "<b>Bold</b> & co";
    item.state = S::Failed;
    item.reason = "403 <font size=7 color=red>Call +1-555</font>";
    rows.Append({item});
    const QString reason =
        model.data(model.index(0, download_column::State), Qt::ToolTipRole).toString();
    EXPECT_EQ(reason.toStdString(),
              "<qt>403 &lt;font size=7 color=red&gt;Call +1-555&lt;/font&gt;</qt>");
    rows.Find(1)->state = S::Queued;
    rows.Changed(*rows.Find(1));
    EXPECT_EQ(model.data(model.index(0, download_column::Title), Qt::ToolTipRole)
                  .toString()
                  .toStdString(),
              "<qt>&lt;b&gt;Bold&lt;/b&gt; &amp; co</qt>");
}

// The view reads the rows where they are: sorted, it keeps its order and its selection while
// rows are added, changed and taken away in one change, wherever they stand.
TEST(DownloadListView, FollowsTheRowsInItsOwnOrder)
{
    DownloadRows rows;
    DownloadListModel model(EnglishWords(), rows);
    const auto row = [](std::uint64_t id, const char* title) {
        DownloadItem item;
        item.id = id;
        item.title = title;
        return item;
    };
    rows.Append({row(1, "d"), row(2, "b"), row(3, "e"), row(4, "a"), row(5, "c")});
    model.sort(download_column::Title);
    const auto shown = [&model] {
        std::string titles;
        for (int r = 0; r < model.rowCount(); ++r) {
            titles += model.CellText(r, download_column::Title).toStdString();
        }
        return titles;
    };
    ASSERT_EQ(shown(), "abcde");
    QItemSelectionModel selection(&model);
    selection.select(model.index(model.RowOf(3), 0),
                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    int inserts = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });

    rows.Remove({2, 4, 99});  // "b" and "a": neighbours in view, apart among the rows
    EXPECT_EQ(shown(), "cde");
    EXPECT_EQ(model.Find(4), nullptr);
    EXPECT_EQ(model.RowOf(5), 0);
    EXPECT_EQ(model.RowOf(3), 2);
    ASSERT_EQ(selection.selectedRows().size(), 1);
    EXPECT_EQ(selection.selectedRows()[0].row(), 2);

    rows.Append({row(6, "a"), row(7, "f")});  // to the end, as one insert
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(shown(), "cdeaf");
    rows.Find(1)->title = "z";
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    rows.Changed(*rows.Find(1));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(shown(), "czeaf");
    EXPECT_EQ(model.ItemAt(3)->id, 6U);
    EXPECT_EQ(model.ItemAt(5), nullptr);

    rows.Replace({row(8, "x")});
    EXPECT_EQ(shown(), "x");
    EXPECT_EQ(model.RowOf(8), 0);
}

class TempFolder {
public:
    TempFolder() { m_path = platform::MakePrivateFolder(platform::TempFolder()); }
    ~TempFolder() { platform::RemoveTree(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

DownloadItem Row(std::uint64_t id, S state)
{
    DownloadItem item;
    item.id = id;
    item.title = "Video \"" + std::to_string(id) + "\" \u00e4";
    item.source = "Demo";
    item.extractor = "Generic";
    item.videoId = "v" + std::to_string(id);
    item.url = "http://127.0.0.1:1/watch?v=v" + std::to_string(id);
    item.target = "/tmp/x/Video";
    item.format = DownloadFormat::Mp4;
    item.state = state;
    item.done = 10;
    item.total = 100;
    item.finishedAt = 1000;
    return item;
}

bool SaveList(const std::string& path, const StoredList& list)
{
    return DownloadStore(path).Save(list).written;
}

StoredList LoadList(const std::string& path)
{
    return DownloadStore(path).Load(0).list;
}

TEST(DownloadListFile, RoundTripAndADamagedFileIsSetAsideNeverOverwritten)
{
    TempFolder folder;
    const std::string file = folder.Path() + "downloads.json";
    StoredList first;
    first.nextId = 3;
    first.items = {Row(1, S::Done), Row(2, S::Paused)};
    first.items[1].login = true;
    first.items[1].user = "demo";
    first.items[1].maxResolution = 720;
    first.items[0].maxResolution = 1000;  // no cap a downloader takes: read as none
    ASSERT_TRUE(SaveList(file, first));
    StoredList second = first;
    second.nextId = 4;
    second.items.push_back(Row(3, S::Queued));
    ASSERT_TRUE(SaveList(file, second));

    const StoredList read = LoadList(file);
    ASSERT_EQ(read.items.size(), 3U);
    EXPECT_EQ(read.nextId, 4U);
    EXPECT_EQ(read.items[0].title, first.items[0].title);
    EXPECT_EQ(read.items[1].maxResolution, 720);
    EXPECT_EQ(read.items[0].maxResolution, 0);
    EXPECT_EQ(read.items[1].state, S::Paused);
    EXPECT_EQ(read.items[1].user, "demo");
    EXPECT_EQ(read.items[1].format, DownloadFormat::Mp4);
    EXPECT_EQ(read.items[2].total, 100);
    const std::string text = platform::ReadFileTail(file, 1 << 20);
    EXPECT_EQ(text.find("password"), std::string::npos);

    // A torn write: the new file half there. It is set aside as it is, and the list before
    // it is read instead; the next write leaves the damaged file where it went.
    const std::string torn = text.substr(0, text.size() / 2);
    platform::WriteWholeFile(file, torn);
    DownloadStore store(file);
    const LoadedList before = store.Load(86400 * 365 * 50);
    EXPECT_EQ(before.found, ListFound::FromOld);
    EXPECT_EQ(before.list.items.size(), 2U);
    EXPECT_EQ(before.list.nextId, 3U);
    EXPECT_NE(before.asidePath.find("downloads.json.damaged-20"), std::string::npos);
    EXPECT_EQ(platform::ReadFileTail(before.asidePath, 1 << 20), torn);
    EXPECT_TRUE(store.Save(before.list).written);
    EXPECT_TRUE(store.Save(before.list).written);
    EXPECT_EQ(platform::ReadFileTail(before.asidePath, 1 << 20), torn);

    // Both the list and the one before it damaged: both go aside, and the list starts empty.
    platform::WriteWholeFile(file, torn);
    platform::WriteWholeFile(file + ".old", torn);
    const LoadedList none = DownloadStore(file).Load(86400 * 365 * 51);
    EXPECT_EQ(none.found, ListFound::SetAside);
    EXPECT_TRUE(none.list.items.empty());
    EXPECT_FALSE(platform::PathExists(file));
    EXPECT_FALSE(platform::PathExists(file + ".old"));
    EXPECT_EQ(LoadList(folder.Path() + "none.json").items.size(), 0U);

    // A newer Korvana's list is neither read nor written over.
    const std::string newer = "{\"version\": 2, \"nextId\": \"9\", \"downloads\": []}";
    platform::WriteWholeFile(file, newer);
    DownloadStore later(file);
    EXPECT_EQ(later.Load(0).found, ListFound::Newer);
    EXPECT_TRUE(later.ReadOnly());
    EXPECT_FALSE(later.Save(second).written);
    EXPECT_EQ(platform::ReadFileTail(file, 1 << 20), newer);
}

// A change costs one synced line of the journal, whatever the list's length; what the journal
// holds is read back over the list, a line cut by a crash never took effect, a damaged one
// sends the journal aside, and one of another list is no change to this one.
TEST(DownloadListFile, TheJournalKeepsEachChangeAndIsReadBackOverTheList)
{
    TempFolder folder;
    const std::string file = folder.Path() + "downloads.json";
    const std::string journal = file + ".journal";
    std::vector<DownloadItem> rows = {Row(1, S::Done), Row(2, S::Queued), Row(3, S::Paused)};
    DownloadStore store(file);
    store.Load(0);
    // Its first change writes the list whole: a list of an older Korvana has no journal.
    ASSERT_TRUE(store.Record(4, rows, {1}, {}).written);
    EXPECT_FALSE(platform::PathExists(journal));
    const std::string whole = platform::ReadFileTail(file, 1 << 20);
    rows[1].state = S::Downloading;
    rows.push_back(Row(4, S::Queued));
    ASSERT_TRUE(store.Record(5, rows, {2, 4}, {}).written);
    rows.erase(rows.begin() + 2);
    ASSERT_TRUE(store.Record(5, rows, {}, {3}).written);
    EXPECT_EQ(store.Writes(), 3);
    EXPECT_EQ(platform::ReadFileTail(file, 1 << 20), whole) << "lines only, after the first";

    const auto states = [](const StoredList& list) {
        std::vector<std::pair<std::uint64_t, S>> seen;
        for (const DownloadItem& item : list.items) {
            seen.emplace_back(item.id, item.state);
        }
        return seen;
    };
    const std::vector<std::pair<std::uint64_t, S>> expected = {
        {1, S::Done}, {2, S::Downloading}, {4, S::Queued}};
    LoadedList read = DownloadStore(file).Load(0);
    EXPECT_EQ(read.found, ListFound::Read);
    EXPECT_FALSE(read.rewrite);
    EXPECT_EQ(states(read.list), expected);
    EXPECT_EQ(read.list.nextId, 5U);

    // A crash in the middle of a line: the line is cut off, and the next one follows the last
    // whole one.
    const std::string lines = platform::ReadFileTail(journal, 1 << 20);
    platform::WriteWholeFile(journal, lines + "{\"next\":\"9\",\"gone\":[\"1");
    DownloadStore again(file);
    EXPECT_EQ(states(again.Load(0).list), expected);
    EXPECT_EQ(platform::ReadFileTail(journal, 1 << 20), lines);
    rows[0].state = S::Failed;
    ASSERT_TRUE(again.Record(5, rows, {1}, {}).written);
    EXPECT_EQ(DownloadStore(file).Load(0).list.items.at(0).state, S::Failed);

    // A damaged line: what came before it holds, the journal goes aside as it is, and the
    // list is to be written whole.
    const std::string damaged = lines + "{\"next\": nonsense}\n";
    platform::WriteWholeFile(journal, damaged);
    DownloadStore third(file);
    read = third.Load(86400 * 365 * 50);
    EXPECT_EQ(read.found, ListFound::FromOld);
    EXPECT_TRUE(read.rewrite);
    EXPECT_EQ(states(read.list), expected);
    EXPECT_EQ(platform::ReadFileTail(read.asidePath, 1 << 20), damaged);
    EXPECT_FALSE(platform::PathExists(journal));
    ASSERT_TRUE(third.Save(read.list).written);

    // The list written whole takes the journal in; a journal of the list before is not read
    // over it.
    platform::WriteWholeFile(journal, lines);
    EXPECT_EQ(states(DownloadStore(file).Load(0).list), expected);
    DownloadStore fourth(file);
    fourth.Load(0);
    ASSERT_TRUE(fourth.Record(5, rows, {1}, {}).written);
    EXPECT_EQ(DownloadStore(file).Load(0).list.items.at(0).state, S::Failed);
}

// The journal grows to the size of the list it follows, then the list is written whole and
// the journal begins again; however long the run, what is on disk stays bounded.
TEST(DownloadListFile, TheJournalIsFoldedIntoTheListAtItsLimit)
{
    EXPECT_EQ(JournalLimit(10, 1 << 30), kJournalFloorBytes);
    EXPECT_EQ(JournalLimit(5 << 20, 1 << 30), 5U << 20);
    EXPECT_EQ(JournalLimit(5 << 20, 4 << 20), 4U << 20);

    TempFolder folder;
    const std::string file = folder.Path() + "downloads.json";
    std::vector<DownloadItem> rows = {Row(1, S::Downloading)};
    rows[0].title = std::string(900, 't');
    DownloadStore store(file);
    store.Load(0);
    ASSERT_TRUE(store.Record(2, rows, {1}, {}).written);
    const std::size_t line = JournalLine(2, {&rows[0]}, {}).size();
    const std::size_t perWhole = kJournalFloorBytes / line;
    long long largest = 0;
    for (std::size_t i = 0; i < 3 * perWhole; ++i) {
        rows[0].done = static_cast<long long>(i);
        ASSERT_TRUE(store.Record(2, rows, {1}, {}).written);
        largest = std::max(largest, platform::FileSize(file + ".journal"));
    }
    EXPECT_LE(largest, static_cast<long long>(kJournalFloorBytes));
    EXPECT_GT(largest, static_cast<long long>(kJournalFloorBytes - 2 * line));
    const StoredList read = DownloadStore(file).Load(0).list;
    EXPECT_EQ(read.items.at(0).done, static_cast<long long>(3 * perWhole - 1));
    EXPECT_GE(read.generation, 3U);
}

TEST(DownloadListFile, RowsAreBoundedAndTheListNeverOutgrowsWhatIsRead)
{
    DownloadItem huge = Row(1, S::Failed);
    huge.title.clear();
    for (int i = 0; i < 3000; ++i) {
        huge.title += "\u00e4";  // two bytes a character
    }
    huge.reason = std::string(1 << 20, 'r');
    huge.user = std::string(1000, 'u');
    const DownloadItem bounded = Bounded(huge);
    EXPECT_EQ(bounded.title.size(), 2U * kMaxTitleChars);
    EXPECT_EQ(bounded.reason.size(), static_cast<std::size_t>(kMaxReasonChars));
    EXPECT_EQ(bounded.user.size(), static_cast<std::size_t>(kMaxUserChars));
    EXPECT_EQ(CutText("a\u00e4b", 2), "a\u00e4");

    // Under a small limit the oldest finished rows go first; rows with work ahead never.
    StoredList list;
    for (std::uint64_t id = 1; id <= 6; ++id) {
        list.items.push_back(Row(id, id % 2 == 0 ? S::Done : S::Queued));
        list.items.back().finishedAt = 1000 - static_cast<long long>(id);  // later rows older
    }
    list.nextId = 7;
    const std::size_t whole = ListToJson(list).size();
    std::vector<std::uint64_t> dropped;
    StoredList fitted = list;
    const auto text = FittedListText(fitted, whole - 10, dropped);
    ASSERT_TRUE(text.has_value());
    EXPECT_LE(text->size(), whole - 10);
    EXPECT_EQ(dropped, std::vector<std::uint64_t>{6});
    fitted = list;
    EXPECT_FALSE(FittedListText(fitted, 200, dropped).has_value());

    TempFolder folder;
    DownloadStore store(folder.Path() + "downloads.json", whole - 10);
    const DownloadStore::Saved saved = store.Save(list);
    EXPECT_TRUE(saved.written);
    EXPECT_EQ(saved.dropped, std::vector<std::uint64_t>{6});
    EXPECT_EQ(store.Load(0).list.items.size(), 5U);
}

TEST(DownloadListFile, DuplicateAndOutOfRangeNumbersAreDropped)
{
    StoredList list;
    list.items = {Row(4, S::Queued), Row(4, S::Paused), Row(kLargestRowId, S::Queued),
                  Row(5, S::Done)};
    list.nextId = kLargestRowId + 5;
    const ParsedList parsed = ListFromJson(ListToJson(list));
    ASSERT_EQ(parsed.kind, ParsedList::Kind::List);
    EXPECT_EQ(parsed.duplicates, 1);
    ASSERT_EQ(parsed.list.items.size(), 2U);
    EXPECT_EQ(parsed.list.items[0].state, S::Queued);
    EXPECT_EQ(parsed.list.items[1].id, 5U);
    EXPECT_EQ(parsed.list.nextId, 6U);  // counted on from the rows, never near wrapping
}

// A long history is read in parts side by side: the rows keep their order, the first of two rows
// with one number wins wherever the two lie, and a row that is no JSON anywhere makes the file
// no list, as on one thread.
TEST(DownloadListFile, ALongListReadInPartsIsReadAsOneWould)
{
    StoredList list;
    list.nextId = 2;
    for (std::uint64_t id = 1; id <= 5000; ++id) {
        list.items.push_back(Row(id, S::Done));
    }
    list.items[4500].id = 7;  // a later part repeats a number of the first
    const std::string text = ListToJson(list);
    const ParsedList parsed = ListFromJson(text);
    ASSERT_EQ(parsed.kind, ParsedList::Kind::List);
    EXPECT_EQ(parsed.duplicates, 1);
    ASSERT_EQ(parsed.list.items.size(), 4999U);
    EXPECT_EQ(parsed.list.items[6].title, list.items[6].title);
    for (std::size_t i = 0; i < parsed.list.items.size(); ++i) {
        ASSERT_EQ(parsed.list.items[i].id, i < 4500 ? i + 1 : i + 2) << i;
    }
    EXPECT_EQ(parsed.list.nextId, 5001U);

    std::string damaged = text;
    const std::size_t last = damaged.rfind("\"id\"");
    ASSERT_NE(last, std::string::npos);
    damaged.insert(last, "\"broken\": tru, ");
    EXPECT_EQ(ListFromJson(damaged).kind, ParsedList::Kind::NotAList);
}

TEST(DownloadListFile, RowsReadOneByOneReadAsTheWholeDocumentWould)
{
    // Each row is read on its own, plain ones without QJsonDocument; a file is a list exactly
    // when it is JSON, and every row holds what the whole document holds.
    const auto file = [](const std::string& rows, const std::string& tail = "") {
        return R"({"version": 1, "nextId": "9", "downloads": [)" + rows + "]" + tail + "}";
    };
    const std::string plain =
        R"({"id": "1", "state": "done", "title": "Gr\u00fc\u00dfe \"1 \\ \/ ]}", "done": 5, "login": true})";
    const std::string nested =
        R"({"id": "2", "state": "queued", "title": "\ud83d\ude00", "done": 1.5e3, "total": 1e35, "x": [1, {"a": "]"}]})";
    const struct {
        std::string text;
        std::vector<std::string> titles;  ///< of the rows read; none for a text that is no list
    } cases[] = {
        {file(plain + ", " + nested), {"Grüße \"1 \\ / ]}", "😀"}},
        {file("7, \"row\", null, " + plain), {"Grüße \"1 \\ / ]}"}},
        {file(""), {}},
        {R"({"downloads": [], "version": 1, "nextId": "2", "downloads": [)" + plain + "]}",
         {"Grüße \"1 \\ / ]}"}},
        {file(plain + " " + nested), {}},
        {file(plain + ","), {}},
        {file(plain, ", \"version\": 1"), {"Grüße \"1 \\ / ]}"}},
        // Keys mean what JSON makes of them, escapes and all.
        {R"({"version": 1, "nextId": "9", "d\u006fwnloads": [)" + plain + "]}",
         {"Grüße \"1 \\ / ]}"}},
        {file(R"({"\u0069d": "1", "state": "done", "titl\u0065": "t"})"), {"t"}},
        {file(plain) + " x", {}},
        {file(R"({"id": "1", "state": "done", "title": "open})"), {}},
        {file("{\"id\": \"1\", \"state\": \"done\", \"title\": \"\xC3\"}"), {}},
        {file("{\"id\": \"1\", \"state\": \"done\", \"title\": \"\xED\xA0\x80\"}"), {}},
        {file(R"({"id": "1", "state": "done", "done": 01})"), {}},
        {file(R"({"id": "1", "state": "done",})"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QJsonParseError error{};
        QJsonDocument::fromJson(QByteArray::fromStdString(c.text), &error);
        const ParsedList parsed = ListFromJson(c.text);
        EXPECT_EQ(parsed.kind == ParsedList::Kind::List, error.error == QJsonParseError::NoError);
        std::vector<std::string> titles;
        for (const DownloadItem& item : parsed.list.items) {
            titles.push_back(item.title);
        }
        EXPECT_EQ(titles, c.titles);
    }
    const ParsedList read = ListFromJson(file(plain + ", " + nested));
    ASSERT_EQ(read.list.items.size(), 2U);
    EXPECT_EQ(read.list.items[0].done, 5);
    EXPECT_TRUE(read.list.items[0].login);
    EXPECT_EQ(read.list.items[1].done, 1500);
    EXPECT_EQ(read.list.items[1].total, std::int64_t{1} << 62);  // never undefined

    // What the quick reading takes, and what it leaves to QJsonDocument.
    ASSERT_TRUE(PlainObjectFields(plain));
    EXPECT_EQ(PlainObjectFields(plain)->Text("title"), "Grüße \"1 \\ / ]}");
    for (const char* left :
         {R"({"a": null})", R"({"a": 1.5})", R"({"a": -0})", R"({"a": [1]})",
          R"({"a": "\ud83d\ude00"})", R"({"a": 1, "a": 2})", "{\"a\": \"\t\"}"}) {
        EXPECT_FALSE(PlainObjectFields(left)) << left;
    }
}

TEST(DownloadListFile, ANewRunQueuesWhatRanAndDropsOldHistory)
{
    StoredList list;
    list.items = {Row(1, S::Done), Row(2, S::Done), Row(3, S::Downloading), Row(4, S::Queued),
                  Row(5, S::Failed)};
    list.items[1].finishedAt = 9 * 86400;
    list.items[3].login = true;
    const StoredList now = ListAtStart(list, 10 * 86400, 7);
    ASSERT_EQ(now.items.size(), 4U);  // the Done row of day 0 is older than 7 days
    EXPECT_EQ(now.items[0].id, 2U);
    EXPECT_EQ(now.items[1].state, S::Queued);
    EXPECT_EQ(now.items[2].state, S::NeedsAccount);  // no password was kept for it
    EXPECT_EQ(now.items[3].state, S::Failed);
}

// ---- The manager against the local service ----

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

/// Whether the two files hold the same bytes (and both are there).
::testing::AssertionResult SameBytes(const std::string& a, const std::string& b)
{
    const std::string left = ReadAll(a);
    const std::string right = ReadAll(b);
    if (!left.empty() && left == right) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << a << " (" << left.size() << " bytes) differs from " << b
                                         << " (" << right.size() << " bytes)";
}

class ManagerTest : public ::testing::Test {
protected:
    DownloadManagerOptions Options(int parallel = 2)
    {
        DownloadManagerOptions options;
        options.python = "/usr/bin/python3";
        options.script = KORVANA_DOWNLOAD_PY;
        options.partialRoot = m_folder.Path() + "partial/";
        options.listFile = m_folder.Path() + "data/downloads.json";
        options.parallel = parallel;
        return options;
    }
    NewDownload Video(const LocalService& service, int index)
    {
        NewDownload download;
        DownloadItem& item = download.item;
        item.title = "Media " + std::to_string(index);
        item.source = "Demo";
        item.extractor = "Generic";
        item.videoId = "m" + std::to_string(index);
        item.url = "http://" + service.host() + "/watch?v=m" + std::to_string(index);
        item.target = Saved() + "Media " + std::to_string(index);
        item.format = DownloadFormat::Mp4;
        return download;
    }
    std::string Saved() const { return m_folder.Path() + "saved/"; }
    std::string Catalog() const { return m_folder.Path() + "catalog/"; }
    void SetUp() override
    {
        mkdir(Saved().c_str(), 0700);
        mkdir(Catalog().c_str(), 0700);
    }
    static S StateOf(DownloadManager& manager, std::uint64_t id)
    {
        const DownloadItem* item = manager.Model().Find(id);
        return item ? item->state : S::Cancelled;
    }
    /// Handles events until the row is done or has failed; false when neither came in time.
    static bool RunToEnd(DownloadManager& manager, std::uint64_t id)
    {
        return RunUntil(
            [&] { return StateOf(manager, id) == S::Done || StateOf(manager, id) == S::Failed; });
    }

    /// A row of video 0 paused once 50 000 bytes of it have come, nothing writing its files.
    std::uint64_t AddAndPause(DownloadManager& manager, const LocalService& service)
    {
        manager.Add({Video(service, 0)});
        const std::uint64_t id = manager.Model().Items()[0].id;
        EXPECT_TRUE(RunUntil([&] { return manager.Model().Items()[0].done > 50000; }));
        EXPECT_EQ(manager.Act(A::Pause, {id}), 1);
        EXPECT_EQ(StateOf(manager, id), S::Paused);
        EXPECT_TRUE(RunUntil([&] { return !manager.Writing(id); }));
        return id;
    }

    TempFolder m_folder;
};

TEST_F(ManagerTest, RunsTwoAtATimeAndSavesEveryVideoWhole)
{
    // Three seconds a video: long enough that a second downloader pays for its start even on
    // a busy machine.
    WriteMediaCatalog(Catalog(), {60000, 60000, 60000});
    LocalService service({"--catalog", Catalog(), "--rate", "20000"});
    DownloadManager manager(Options(2), EnglishWords());
    int mostRunning = 0;
    int ended = 0;
    QObject::connect(&manager, &DownloadManager::activity,
                     [&](int running, double) { mostRunning = std::max(mostRunning, running); });
    QObject::connect(&manager, &DownloadManager::ended, [&](quint64) { ++ended; });
    int reports = 0;
    QObject::connect(&manager.Model(), &QAbstractItemModel::dataChanged, [&] { ++reports; });
    manager.Add({Video(service, 0), Video(service, 1), Video(service, 2)});
    ASSERT_TRUE(RunUntil([&] { return ended == 3; }));
    // The list is written beside the window: what it records, the partial folders need not.
    ASSERT_TRUE(RunUntil([&] { return manager.ListSettled(); }, 10000));
    EXPECT_EQ(mostRunning, 2);
    // The rows added together are one write, and each start and end one more at most; the
    // progress of the videos is never written.
    EXPECT_LE(manager.ListWrites(), 1 + 2 * 3);
    EXPECT_GT(reports, 2 * 3 + 3) << "a start and an end of each video, and their progress";
    for (int i = 0; i < 3; ++i) {
        const DownloadItem& item = manager.Model().Items()[static_cast<std::size_t>(i)];
        EXPECT_EQ(item.state, S::Done) << item.reason;
        EXPECT_EQ(item.savedPath, Saved() + "Media " + std::to_string(i) + ".mp4");
        EXPECT_TRUE(SameBytes(item.savedPath, Catalog() + "media/m" + std::to_string(i) + ".mp4"));
        EXPECT_FALSE(platform::PathExists(manager.PartialFolder(item.id)));
    }
    EXPECT_EQ(manager.SavedPathOf("generic m1"), Saved() + "Media 1.mp4");
    const StoredList kept = LoadList(Options().listFile);
    ASSERT_EQ(kept.items.size(), 3U);
    EXPECT_EQ(kept.items[2].state, S::Done);
}

// Warm keeps two downloaders ahead of a batch's first two downloads, and more start only for
// rows that wait: ten slots and three rows never make more than three downloaders.
TEST_F(ManagerTest, DownloadersStartForRowsThatWaitOnly)
{
    WriteMediaCatalog(Catalog(), {60000, 60000, 60000});
    LocalService service({"--catalog", Catalog(), "--rate", "60000"});
    DownloadManager manager(Options(10), EnglishWords());
    manager.Warm();
    ASSERT_TRUE(RunUntil([&] { return manager.DownloaderPids().size() == 2; }));
    std::size_t most = 0;
    int ended = 0;
    QObject::connect(&manager, &DownloadManager::activity,
                     [&](int, double) { most = std::max(most, manager.DownloaderPids().size()); });
    QObject::connect(&manager, &DownloadManager::ended, [&](quint64) { ++ended; });
    manager.Add({Video(service, 0), Video(service, 1), Video(service, 2)});
    ASSERT_TRUE(RunUntil([&] { return ended == 3; }));
    EXPECT_GE(most, 1U);
    EXPECT_LE(most, 3U);
    for (const DownloadItem& item : manager.Model().Items()) {
        EXPECT_EQ(item.state, S::Done) << item.reason;
    }
}

TEST_F(ManagerTest, PauseKeepsThePartialFileAndResumeFetchesOnlyTheRest)
{
    WriteMediaCatalog(Catalog(), {300000});
    LocalService service({"--catalog", Catalog(), "--rate", "100000"});
    DownloadManager manager(Options(1), EnglishWords());
    const std::uint64_t id = AddAndPause(manager, service);
    const long long kept = platform::FileSize(manager.PartialFolder(id) + "download.mp4.part");
    EXPECT_GT(kept, 0);

    EXPECT_EQ(manager.Act(A::Resume, {id}), 1);
    ASSERT_TRUE(RunUntil([&] { return StateOf(manager, id) == S::Done; }));
    EXPECT_TRUE(SameBytes(Saved() + "Media 0.mp4", Catalog() + "media/m0.mp4"));
    // The last request for the media asked only for what was missing.
    const std::string request = service.LastRequestJson("/media/");
    EXPECT_NE(request.find("\"Range\": \"bytes="), std::string::npos) << request;
    EXPECT_EQ(request.find("\"Range\": \"bytes=0-"), std::string::npos) << request;
}

TEST_F(ManagerTest, CancelFromAnyUnfinishedStateLeavesNothingAndRetryStartsAfresh)
{
    WriteMediaCatalog(Catalog(), {400000, 60000});
    LocalService service({"--catalog", Catalog(), "--rate", "50000"});
    DownloadManager manager(Options(1), EnglishWords());
    manager.Add({Video(service, 0), Video(service, 1)});
    const std::uint64_t running = manager.Model().Items()[0].id;
    const std::uint64_t queued = manager.Model().Items()[1].id;
    ASSERT_TRUE(RunUntil([&] { return manager.Model().Items()[0].done > 0; }));
    EXPECT_EQ(StateOf(manager, queued), S::Queued);
    EXPECT_EQ(manager.Act(A::Cancel, {running, queued}), 2);
    EXPECT_EQ(StateOf(manager, running), S::Cancelled);
    EXPECT_EQ(StateOf(manager, queued), S::Cancelled);
    EXPECT_FALSE(platform::PathExists(manager.PartialFolder(running)));
    EXPECT_EQ(manager.Act(A::Pause, {running}), 0);  // nothing to pause any more
    EXPECT_EQ(manager.Act(A::Retry, {queued}), 1);
    ASSERT_TRUE(RunUntil([&] { return StateOf(manager, queued) == S::Done; }));
    EXPECT_EQ(manager.Act(A::Remove, {running, queued}), 2);
    EXPECT_EQ(manager.Model().rowCount(), 0);
    EXPECT_TRUE(platform::PathExists(Saved() + "Media 1.mp4"));  // removing a row keeps its file
}

// A site that answers 429 parks its rows, which go on by themselves once it may be asked
// again, whoever fetches the video: a downloader or Korvana's own transfer.
TEST_F(ManagerTest, ARefusalForAskingTooOftenParksTheRowUntilTheSiteMayBeAskedAgain)
{
    WriteMediaCatalog(Catalog(), {20000});
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "Korvana's own transfer" : "the downloader");
        LocalService service({"--catalog", Catalog(), "--too-many", "1"});
        auto options = Options(1);
        options.nativeTransfers = native;
        options.parkFor = [](const std::string&, int) { return 2LL; };
        DownloadManager manager(options, EnglishWords());
        int parked = 0;
        QObject::connect(&manager, &DownloadManager::news,
                         [&](ListNews what, int count, const QString&) {
                             parked += what == ListNews::Parked ? count : 0;
                         });
        manager.Add({Video(service, 0)});
        const std::uint64_t id = manager.Items()[0].id;
        ASSERT_TRUE(RunUntil([&] { return parked > 0 || StateOf(manager, id) == S::Failed; }));
        EXPECT_EQ(StateOf(manager, id), S::Queued) << manager.Items()[0].reason;
        EXPECT_EQ(manager.Items()[0].cause, FailureCause::RateLimited);
        EXPECT_GT(manager.Items()[0].notBefore, 0);
        EXPECT_EQ(parked, 1);
        ASSERT_TRUE(RunToEnd(manager, id));
        EXPECT_EQ(StateOf(manager, id), S::Done) << manager.Items()[0].reason;
        platform::RemoveTree(Saved());
        QDir().mkpath(QString::fromStdString(Saved()));
    }
}

TEST_F(ManagerTest, AStalledDownloadStartsAgainFromItsPartialAtMostThreeTimes)
{
    WriteMediaCatalog(Catalog(), {40000});
    auto options = Options(1);
    options.stallLimit = std::chrono::milliseconds(2000);
    {
        // The first two answers stop after 12 000 bytes: the third brings the rest.
        LocalService service(
            {"--catalog", Catalog(), "--stall-after", "12000", "--stall-times", "2"});
        DownloadManager manager(options, EnglishWords());
        manager.Add({Video(service, 0)});
        const std::uint64_t id = manager.Model().Items()[0].id;
        ASSERT_TRUE(RunToEnd(manager, id));
        EXPECT_EQ(StateOf(manager, id), S::Done) << manager.Model().Items()[0].reason;
        EXPECT_TRUE(SameBytes(Saved() + "Media 0.mp4", Catalog() + "media/m0.mp4"));
        const std::string request = service.LastRequestJson("/media/");
        EXPECT_NE(request.find("\"Range\": \"bytes="), std::string::npos) << request;
        EXPECT_EQ(request.find("\"Range\": \"bytes=0-"), std::string::npos) << request;
    }
    {
        LocalService service({"--catalog", Catalog(), "--stall-after", "4000"});
        DownloadManager manager(options, EnglishWords());
        manager.Add({Video(service, 0)});
        const std::uint64_t id = manager.Model().Items()[0].id;
        ASSERT_TRUE(RunUntil([&] { return StateOf(manager, id) == S::Failed; }));
        EXPECT_EQ(manager.Model().Items()[0].reason, "stalled");
        // What came before each stall is kept for the next try.
        EXPECT_GT(platform::FileSize(manager.PartialFolder(id) + "download.mp4.part"), 0);
    }
    for (const bool native : {false, true}) {
        // A byte now and then is no progress, whoever fetches the video.
        LocalService service({"--catalog", Catalog(), "--misbehave", "trickle"});
        auto trickle = options;
        trickle.nativeTransfers = native;
        trickle.maxStallRestarts = 0;
        trickle.stallLimit = std::chrono::milliseconds(4000);
        DownloadManager manager(trickle, EnglishWords());
        manager.Add({Video(service, 0)});
        const std::uint64_t id = manager.Model().Items()[0].id;
        ASSERT_TRUE(RunUntil([&] { return StateOf(manager, id) == S::Failed; }, 60000)) << native;
        EXPECT_EQ(manager.Model().Items()[0].reason, "stalled");
    }
}

// A downloader that takes long to start (a busy machine importing yt-dlp) has a request
// waiting in its pipe: that silence is no stall.
TEST_F(ManagerTest, ADownloaderSlowToStartIsNoStall)
{
    WriteMediaCatalog(Catalog(), {20000});
    LocalService service({"--catalog", Catalog()});
    const std::string slow = m_folder.Path() + "slow_download.py";
    std::ofstream(slow) << "import runpy, sys, time\n"
                           "time.sleep(2.5)\n"
                           "sys.argv[0] = '" KORVANA_DOWNLOAD_PY
                           "'\n"
                           "runpy.run_path(sys.argv[0], run_name='__main__')\n";
    auto options = Options(1);
    options.script = slow;
    options.stallLimit = std::chrono::milliseconds(1000);
    DownloadManager manager(options, EnglishWords());
    manager.Add({Video(service, 0)});
    const std::uint64_t id = manager.Model().Items()[0].id;
    ASSERT_TRUE(RunToEnd(manager, id));
    EXPECT_EQ(StateOf(manager, id), S::Done) << manager.Model().Items()[0].reason;
    EXPECT_EQ(manager.Model().Items()[0].stallRestarts, 0);
}

TEST_F(ManagerTest, ARowWithAnAccountWaitsForThePasswordInANewRun)
{
    WriteMediaCatalog(Catalog(), {20000});
    LocalService service({"--catalog", Catalog()});
    StoredList kept;
    NewDownload download = Video(service, 0);
    download.item.id = 1;
    download.item.login = true;
    download.item.user = "demo";
    download.item.state = S::Queued;
    kept.nextId = 2;
    kept.items.push_back(download.item);
    mkdir((m_folder.Path() + "data").c_str(), 0700);
    ASSERT_TRUE(SaveList(Options().listFile, kept));

    {
        // An account given at start for that user: the row does not wait.
        DownloadManager given(Options(1), EnglishWords());
        given.Load(GivenAccount{"demo", "demo"});
        EXPECT_NE(StateOf(given, 1), S::NeedsAccount);
        given.Suspend();
    }
    DownloadManager manager(Options(1), EnglishWords());
    std::vector<std::pair<int, QString>> waiting;
    QObject::connect(&manager, &DownloadManager::news,
                     [&](ListNews what, int count, const QString& user) {
                         if (what == ListNews::WaitAccount) {
                             waiting.emplace_back(count, user);
                         }
                     });
    manager.Load(GivenAccount{"somebody", "else"});
    EXPECT_EQ(StateOf(manager, 1), S::NeedsAccount);
    EXPECT_EQ(waiting, (std::vector<std::pair<int, QString>>{{1, QStringLiteral("demo")}}));
    EXPECT_EQ(manager.GiveAccount("somebody", "else"), 0);
    EXPECT_EQ(manager.Act(A::Resume, {1}), 1);  // still no password for it
    EXPECT_EQ(StateOf(manager, 1), S::NeedsAccount);
    EXPECT_EQ(manager.GiveAccount("demo", "demo"), 1);
    ASSERT_TRUE(RunUntil([&] { return StateOf(manager, 1) == S::Done; }));
    EXPECT_NE(ReadAll(Options().listFile).find("\"demo\""), std::string::npos);
    EXPECT_EQ(ReadAll(Options().listFile).find("password"), std::string::npos);
}

TEST_F(ManagerTest, ANewRunResumesWhatTheLastOneLeftRunning)
{
    WriteMediaCatalog(Catalog(), {300000});
    LocalService service({"--catalog", Catalog(), "--rate", "100000"});
    std::uint64_t id = 0;
    {
        auto first = std::make_unique<DownloadManager>(Options(1), EnglishWords());
        first->Add({Video(service, 0)});
        id = first->Model().Items()[0].id;
        ASSERT_TRUE(RunUntil([&] { return first->Model().Items()[0].done > 60000; }));
        const std::vector<qint64> pids = first->DownloaderPids();
        ASSERT_EQ(pids.size(), 1U);
        first.reset();  // as a quit without a word: the row stays as it was on disk
        ASSERT_TRUE(RunUntil([&] { return kill(static_cast<pid_t>(pids[0]), 0) != 0; }, 10000));
    }
    DownloadManager second(Options(1), EnglishWords());
    second.Load();
    ASSERT_EQ(second.Model().rowCount(), 1);
    ASSERT_TRUE(RunUntil([&] { return StateOf(second, id) == S::Done; }));
    EXPECT_TRUE(SameBytes(Saved() + "Media 0.mp4", Catalog() + "media/m0.mp4"));
    EXPECT_EQ(service.LastRequestJson("/media/").find("\"Range\": \"bytes=0-"), std::string::npos);
    // A second row for the same name is not lost either: a new number is taken.
    second.Add({Video(service, 0)});
    EXPECT_GT(second.Model().Items()[1].id, id);
}

// The server's file changes while a row is paused: the rest of the new file is never joined
// to the start of the old one.
TEST_F(ManagerTest, AFileChangedWhilePausedDownloadsAgainFromTheStart)
{
    WriteMediaCatalog(Catalog(), {300000});
    LocalService service({"--catalog", Catalog(), "--rate", "100000"});
    DownloadManager manager(Options(1), EnglishWords());
    const std::uint64_t id = AddAndPause(manager, service);
    std::string changed = ReadAll(Catalog() + "media/m0.mp4");
    std::reverse(changed.begin(), changed.end());
    platform::WriteWholeFile(Catalog() + "media/m0.mp4", changed);

    EXPECT_EQ(manager.Act(A::Resume, {id}), 1);
    ASSERT_TRUE(RunToEnd(manager, id));
    EXPECT_EQ(StateOf(manager, id), S::Done) << manager.Model().Items()[0].reason;
    EXPECT_EQ(ReadAll(Saved() + "Media 0.mp4"), changed);
    EXPECT_TRUE(manager.Model().Items()[0].changedOnServer);
}

// A full disk for the list: the user is told, it is tried again, and the finished video is
// not fetched a second time after a restart.
TEST_F(ManagerTest, AListThatCannotBeWrittenIsToldAndNoVideoComesTwice)
{
    WriteMediaCatalog(Catalog(), {40000});
    LocalService service({"--catalog", Catalog()});
    auto options = Options(1);
    options.saveRetry = std::chrono::milliseconds(200);
    const std::string blocker = options.listFile + ".new";
    const std::string journal = options.listFile + ".journal";
    std::vector<ListNews> heard;
    std::uint64_t id = 0;
    {
        DownloadManager manager(options, EnglishWords());
        QObject::connect(&manager, &DownloadManager::news,
                         [&](ListNews what, int, const QString&) { heard.push_back(what); });
        manager.Add({Video(service, 0)});
        id = manager.Model().Items()[0].id;
        ASSERT_TRUE(RunUntil([&] { return !LoadList(options.listFile).items.empty(); }, 5000));
        // From now on no list can be written: the names of its new file and of its journal
        // are taken by folders.
        ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
        unlink(journal.c_str());
        ASSERT_EQ(mkdir(journal.c_str(), 0700), 0);
        ASSERT_TRUE(RunToEnd(manager, id));
        EXPECT_EQ(StateOf(manager, id), S::Done) << manager.Model().Items()[0].reason;
        EXPECT_TRUE(manager.ListUnsaved());
        EXPECT_EQ(heard, std::vector<ListNews>{ListNews::SaveFailed});
        EXPECT_NE(LoadList(options.listFile).items.at(0).state, S::Done);
    }
    heard.clear();
    DownloadManager again(options, EnglishWords());
    QObject::connect(&again, &DownloadManager::news,
                     [&](ListNews what, int, const QString&) { heard.push_back(what); });
    again.Load();
    EXPECT_EQ(StateOf(again, id), S::Done);
    EXPECT_EQ(again.Model().Items()[0].savedPath, Saved() + "Media 0.mp4");
    EXPECT_TRUE(again.DownloaderPids().empty());
    ASSERT_TRUE(RunUntil([&] { return again.ListUnsaved(); }, 5000));
    rmdir(blocker.c_str());
    rmdir(journal.c_str());
    ASSERT_TRUE(RunUntil([&] { return !again.ListUnsaved(); }, 10000));
    EXPECT_EQ(heard, (std::vector<ListNews>{ListNews::SaveFailed, ListNews::SavedAgain}));
    EXPECT_EQ(LoadList(options.listFile).items.at(0).state, S::Done);
    EXPECT_FALSE(platform::PathExists(again.PartialFolder(id)));
    EXPECT_FALSE(platform::PathExists(Saved() + "Media 0[1].mp4"));
}

// A kill right after a video went into its folder: the next run finds it saved, since where it
// goes was noted before it went; a note whose video never left its scratch file is no proof.
TEST_F(ManagerTest, AVideoMovedJustBeforeAKillIsFoundSavedNotFetchedAgain)
{
    // The name is heard before the video is there, and it is the name it then has.
    const std::string scratch = m_folder.Path() + "scratch.mp4";
    platform::WriteWholeFile(scratch, "video");
    platform::WriteWholeFile(Saved() + "Clip.mp4", "the user's own");
    std::vector<std::string> heard;
    const SaveResult save =
        SaveDownload(scratch, Saved() + "Clip", "mp4", {}, [&](const std::string& path) {
            EXPECT_FALSE(platform::PathExists(path));
            EXPECT_TRUE(platform::PathExists(scratch));
            heard.push_back(path);
        });
    ASSERT_TRUE(save.saved);
    EXPECT_EQ(heard, std::vector<std::string>{Saved() + "Clip[1].mp4"});
    EXPECT_EQ(save.path, Saved() + "Clip[1].mp4");

    WriteMediaCatalog(Catalog(), {300000});
    LocalService service({"--catalog", Catalog(), "--rate", "100000"});
    std::uint64_t id = 0;
    std::string folder;
    {
        DownloadManager first(Options(1), EnglishWords());
        id = AddAndPause(first, service);
        folder = first.PartialFolder(id);
    }
    // As the killed run left it: the note written, the scratch file not yet moved.
    const std::string video = Saved() + "Media 0.mp4";
    platform::WriteWholeFile(video, "moved");
    platform::WriteWholeFile(folder + "saved", video);
    platform::WriteWholeFile(folder + "download.mp4", "not moved");
    {
        DownloadManager second(Options(1), EnglishWords());
        second.Load();
        EXPECT_NE(StateOf(second, id), S::Done) << "a video never moved was taken for saved";
    }
    // And as it left it once the move was made.
    platform::RemoveFile(folder + "download.mp4");
    DownloadManager third(Options(1), EnglishWords());
    third.Load();
    EXPECT_EQ(StateOf(third, id), S::Done);
    EXPECT_EQ(third.Model().Items()[0].savedPath, video);
    EXPECT_TRUE(third.DownloaderPids().empty());
}

// The archive remembers what the history lets go: a video saved long ago, its row gone, is
// still one downloaded before; and the history's videos go into a new archive at once.
TEST_F(ManagerTest, TheArchiveRemembersEveryVideoSavedWhateverTheHistoryKeeps)
{
    WriteMediaCatalog(Catalog(), {40000});
    LocalService service({"--catalog", Catalog()});
    DownloadManagerOptions options = Options(1);
    options.archiveFile = m_folder.Path() + "data/archive.txt";
    {
        DownloadManager manager(options, EnglishWords());
        manager.Load();
        manager.Add({Video(service, 0)});
        ASSERT_TRUE(RunToEnd(manager, manager.Model().Items()[0].id));
        EXPECT_TRUE(manager.DownloadedBefore("generic m0"));
    }
    EXPECT_EQ(ReadAll(options.archiveFile), "generic m0\n");
    // The history as a first run with an archive finds it: the archive is not there yet.
    platform::RemoveFile(options.archiveFile);
    {
        DownloadManager manager(options, EnglishWords());
        manager.Load();
    }
    EXPECT_EQ(ReadAll(options.archiveFile), "generic m0\n");
    // The history gone: the archive still knows.
    platform::RemoveFile(options.listFile);
    DownloadManager later(options, EnglishWords());
    later.Load();
    EXPECT_EQ(later.Model().rowCount(), 0);
    EXPECT_TRUE(later.DownloadedBefore("generic m0"));
    EXPECT_EQ(later.SavedPathOf("generic m0"), "");
    auto [fresh, again] = later.ByDownloadedBefore({Video(service, 0), Video(service, 1)});
    ASSERT_EQ(again.size(), 1U);
    EXPECT_EQ(again[0].item.videoId, "m0");
    ASSERT_EQ(fresh.size(), 1U);
}

// A list that cannot be read is set aside and said, and the partial files it may have named
// stay; huge titles from a service never make a list too large to read back.
TEST_F(ManagerTest, AnUnreadableListIsSetAsideWithItsPartialsAndHugeTitlesAreCut)
{
    auto options = Options(1);
    mkdir((m_folder.Path() + "data").c_str(), 0700);
    platform::WriteWholeFile(options.listFile, std::string("{\"version\": 1, \"downl"));
    const std::string partial = options.partialRoot + "7/";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(partial)));
    platform::WriteWholeFile(partial + "download.mp4.part", std::string(1000, 'p'));
    std::vector<std::pair<ListNews, QString>> heard;
    {
        DownloadManager manager(options, EnglishWords());
        QObject::connect(
            &manager, &DownloadManager::news,
            [&](ListNews what, int, const QString& detail) { heard.emplace_back(what, detail); });
        manager.Load();
        EXPECT_EQ(manager.Model().rowCount(), 0);
        ASSERT_EQ(heard.size(), 1U);
        EXPECT_EQ(heard[0].first, ListNews::SetAside);
        EXPECT_EQ(platform::ReadFileTail(heard[0].second.toStdString(), 100),
                  "{\"version\": 1, \"downl");
        EXPECT_TRUE(platform::PathExists(partial + "download.mp4.part"));

        NewDownload huge;
        huge.item.title = std::string(3 * 1024 * 1024, 't');
        huge.item.url = "http://127.0.0.1:1/watch?v=x";
        huge.item.target = Saved() + "x";
        manager.Add({std::move(huge)});
        manager.Suspend();
    }
    const StoredList read = LoadList(options.listFile);
    ASSERT_EQ(read.items.size(), 1U);
    EXPECT_EQ(read.items[0].title.size(), static_cast<std::size_t>(kMaxTitleChars));
    EXPECT_LT(platform::FileSize(options.listFile), 64 * 1024);
}

// A row that failed for want of the account goes with the account given at Retry.
TEST_F(ManagerTest, RetryTakesTheAccountGivenNow)
{
    WriteMediaCatalog(Catalog(), {20000});
    std::string catalog = ReadAll(Catalog() + "catalog.json");
    catalog.replace(catalog.find("\"length_seconds\""), 0, "\"age_restricted\": true, ");
    platform::WriteWholeFile(Catalog() + "catalog.json", catalog);
    LocalService service({"--catalog", Catalog()});
    DownloadManager manager(Options(1), EnglishWords());
    manager.Add({Video(service, 0)});
    const std::uint64_t id = manager.Model().Items()[0].id;
    ASSERT_TRUE(RunToEnd(manager, id));
    ASSERT_EQ(StateOf(manager, id), S::Failed);
    EXPECT_NE(manager.Model().Items()[0].reason.find("401"), std::string::npos)
        << manager.Model().Items()[0].reason;
    EXPECT_EQ(manager.Act(A::Retry, {id}, GivenAccount{"demo", "demo"}), 1);
    ASSERT_TRUE(RunToEnd(manager, id));
    EXPECT_EQ(StateOf(manager, id), S::Done) << manager.Model().Items()[0].reason;
    EXPECT_EQ(manager.Model().Items()[0].user, "demo");
}

// The chosen folder goes away during the download: it is made again; where it cannot be, the
// video is kept in one folder the user can find, and the reason names the real cause.
/// What ffprobe says of a file: its container names, then the kinds of its streams in order
/// ("mov,mp4,m4a,3gp,3g2,mj2 audio video").
std::string ProbeFile(const std::string& path)
{
    const std::string command =
        "ffprobe -v error -show_entries format=format_name:stream=codec_type "
        "-of default=nw=1:nk=1 '" +
        path + "' 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) {
        return {};
    }
    std::vector<std::string> kinds;
    std::string format;
    char line[512];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        std::string word(line);
        word.erase(word.find_last_not_of("\r\n") + 1);
        if (word == "audio" || word == "video") {
            kinds.push_back(word);
        } else if (!word.empty()) {
            format = word;
        }
    }
    pclose(out);
    std::sort(kinds.begin(), kinds.end());
    for (const std::string& kind : kinds) {
        format += " " + kind;
    }
    return format;
}

// A video served as HLS (MPEG-TS segments) and a <video> of a picture file and a sound file:
// neither is one plain file for Korvana's own transfers, and each is saved as a real MPEG-4
// holding picture and sound.
TEST_F(ManagerTest, HlsAndAPictureBesideItsSoundAreSavedAsRealMpeg4)
{
    if (std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1 && "
                    "/usr/bin/python3 -c 'import yt_dlp' 2>/dev/null") != 0) {
        GTEST_SKIP() << "needs ffmpeg, ffprobe and yt-dlp for /usr/bin/python3";
    }
    const std::string media = Catalog() + "media/";
    mkdir(media.c_str(), 0700);
    mkdir((media + "hls").c_str(), 0700);
    const std::string clip =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:s=64x48:d=3:r=15 "
        "-f lavfi -i sine=d=3 -shortest -c:v libx264 -g 15 -pix_fmt yuv420p "
        "-c:a aac -b:a 32k ";
    for (const std::string& rest :
         {"-f hls -hls_time 1 -hls_list_size 0 -hls_segment_filename '" + media +
              "hls/seg%d.ts' '" + media + "hls/index.m3u8'",
          "-an '" + media + "picture.mp4'", "-vn '" + media + "sound.m4a'"}) {
        ASSERT_EQ(std::system((clip + rest).c_str()), 0) << rest;
    }
    const std::string entry =
        R"("tags": ["x"], "length_seconds": 3, "rating_avg": "1", "upload_time": 0)";
    ASSERT_TRUE(platform::WriteWholeFile(
        Catalog() + "catalog.json",
        std::string(
            R"({"videos": [{"id": "hls", "title": "HLS", )" + entry +
            R"(, "media": {"hls": "media/hls/index.m3u8"}}, {"id": "two", "title": "Two", )" +
            entry + R"(, "media": {"mp4": "media/picture.mp4", "m4a": "media/sound.m4a"}}]})")));
    LocalService service({"--catalog", Catalog()});
    DownloadManager manager(Options(2), EnglishWords());
    int ended = 0;
    QObject::connect(&manager, &DownloadManager::ended, [&](quint64) { ++ended; });
    std::vector<NewDownload> rows;
    for (const char* id : {"hls", "two"}) {
        NewDownload row = Video(service, 0);
        row.item.title = row.item.videoId = id;
        row.item.url = "http://" + service.host() + "/watch?v=" + id;
        row.item.target = Saved() + id;
        rows.push_back(std::move(row));
    }
    manager.Add(std::move(rows));
    ASSERT_TRUE(RunUntil([&] { return ended == 2; }));
    for (const DownloadItem& item : manager.Model().Items()) {
        EXPECT_EQ(item.state, S::Done) << item.videoId << ": " << item.reason;
        EXPECT_EQ(item.savedPath, Saved() + item.videoId + ".mp4");
        EXPECT_EQ(ProbeFile(item.savedPath), "mov,mp4,m4a,3gp,3g2,mj2 audio video") << item.videoId;
    }
}

// HLS that Korvana fetches itself, fragment by fragment: saved as a real MPEG-4 holding picture
// and sound, and paused midway and resumed it is the same file as one fetched without a stop.
TEST_F(ManagerTest, AnHlsVideoFetchedInFragmentsIsRealMpeg4AndAPausedOneTheSame)
{
    if (std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1 && "
                    "/usr/bin/python3 -c 'import yt_dlp' 2>/dev/null") != 0) {
        GTEST_SKIP() << "needs ffmpeg, ffprobe and yt-dlp for /usr/bin/python3";
    }
    const std::string media = Catalog() + "media/";
    mkdir(media.c_str(), 0700);
    mkdir((media + "hls").c_str(), 0700);
    // Eight one-second MPEG-TS segments of some 40 kB each.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi "
                           "-i testsrc2=s=320x240:d=8:r=25 -f lavfi -i sine=d=8 -shortest "
                           "-c:v libx264 -g 25 -b:v 300k -pix_fmt yuv420p -c:a aac -b:a 32k "
                           "-f hls -hls_time 1 -hls_list_size 0 -hls_segment_filename '" +
                           media + "hls/seg%d.ts' '" + media + "hls/index.m3u8'")
                              .c_str()),
              0);
    const std::string entry = R"("tags": ["x"], "length_seconds": 8, "rating_avg": "1", )"
                              R"("upload_time": 0, "media": {"hls": "media/hls/index.m3u8"})";
    ASSERT_TRUE(platform::WriteWholeFile(
        Catalog() + "catalog.json",
        std::string(R"({"videos": [{"id": "whole", "title": "Whole", )" + entry +
                    R"(}, {"id": "paused", "title": "Paused", )" + entry + "}]}")));
    LocalService service({"--catalog", Catalog(), "--rate", "25000"});
    DownloadManager manager(Options(2), EnglishWords());
    std::vector<NewDownload> rows;
    for (const char* id : {"whole", "paused"}) {
        NewDownload row = Video(service, 0);
        row.item.title = row.item.videoId = id;
        row.item.url = "http://" + service.host() + "/watch?v=" + id;
        row.item.target = Saved() + id;
        rows.push_back(std::move(row));
    }
    manager.Add(std::move(rows));
    const std::uint64_t whole = manager.Model().Items()[0].id;
    const std::uint64_t paused = manager.Model().Items()[1].id;
    const std::string note = manager.PartialFolder(paused) + "download.mp4.fragments";
    ASSERT_TRUE(RunUntil([&] {
        const std::optional<FragmentsNote> noted = NoteFromText(ReadAll(note));
        return noted && noted->whole >= 2;
    }));
    EXPECT_EQ(manager.Act(A::Pause, {paused}), 1);
    ASSERT_TRUE(RunUntil([&] { return StateOf(manager, whole) == S::Done; }));
    const std::optional<FragmentsNote> noted = NoteFromText(ReadAll(note));
    ASSERT_TRUE(noted);
    EXPECT_LT(noted->whole, noted->count);
    EXPECT_EQ(platform::FileSize(manager.PartialFolder(paused) + "download.mp4.part"),
              noted->bytes);
    EXPECT_EQ(manager.Act(A::Resume, {paused}), 1);
    ASSERT_TRUE(RunUntil([&] {
        return StateOf(manager, paused) != S::Downloading && StateOf(manager, paused) != S::Queued;
    }));
    for (const DownloadItem& item : manager.Model().Items()) {
        EXPECT_EQ(item.state, S::Done) << item.videoId << ": " << item.reason;
        EXPECT_EQ(ProbeFile(item.savedPath), "mov,mp4,m4a,3gp,3g2,mj2 audio video") << item.videoId;
    }
    // Their titles differ; their pictures and sounds are the same, packet for packet.
    const auto streams = [](const std::string& path) {
        std::string hashes;
        FILE* out = popen(("ffmpeg -nostdin -v error -i '" + path +
                           "' -map 0 -c copy -f streamhash -hash md5 - 2>/dev/null")
                              .c_str(),
                          "r");
        char line[256];
        while (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) {
            hashes += line;
        }
        if (out != nullptr) {
            pclose(out);
        }
        return hashes;
    };
    const std::string hashes = streams(Saved() + "whole.mp4");
    EXPECT_NE(hashes.find("0,v,MD5="), std::string::npos) << hashes;
    EXPECT_EQ(streams(Saved() + "paused.mp4"), hashes);
    // Korvana's own transfers asked for the segments (yt-dlp's say "Connection: close").
    const std::string segment = service.LastRequestJson("/hls/paused/seg");
    EXPECT_EQ(segment.find("\"Connection\": \"close\""), std::string::npos) << segment;
}

// A plain MPEG-4 file fetched by Korvana itself goes back to a downloader, which puts the title
// into it; the subtitles asked for beside it go where the video went, under its name. A file
// the page named no codec for that holds sound alone fails instead of being saved as a video.
TEST_F(ManagerTest, AFetchedVideoGetsItsTitleAndItsSubtitlesBesideIt)
{
    if (std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1 && "
                    "/usr/bin/python3 -c 'import yt_dlp' 2>/dev/null") != 0) {
        GTEST_SKIP() << "needs ffmpeg, ffprobe and yt-dlp for /usr/bin/python3";
    }
    const std::string media = Catalog() + "media/";
    mkdir(media.c_str(), 0700);
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                           "color=c=red:s=64x48:d=2:r=15 -f lavfi -i sine=d=2 -shortest "
                           "-c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 32k '" +
                           media + "clip.mp4' && ffmpeg -nostdin -loglevel error -y -i '" + media +
                           "clip.mp4' -vn -c:a copy '" + media + "sound.mp4'")
                              .c_str()),
              0);
    ASSERT_TRUE(platform::WriteWholeFile(
        Catalog() + "catalog.json",
        std::string(R"({"videos": [{"id": "clip", "title": "Clip", "tags": ["x"], )"
                    R"("length_seconds": 2, "rating_avg": "1", "upload_time": 0, )"
                    R"("media": {"mp4": "media/clip.mp4"}}, {"id": "sound", "title": "Sound", )"
                    R"("tags": ["x"], "length_seconds": 2, "rating_avg": "1", "upload_time": 0, )"
                    R"("media": {"mp4": "media/sound.mp4"}}]})")));
    LocalService service({"--catalog", Catalog()});
    auto options = Options(1);
    options.extras = [] { return MediaExtras{{"en"}, false, true, true}; };
    DownloadManager manager(options, EnglishWords());
    int ended = 0;
    QObject::connect(&manager, &DownloadManager::ended, [&](quint64) { ++ended; });
    std::vector<NewDownload> rows;
    for (const char* name : {"clip", "sound"}) {
        NewDownload row = Video(service, 0);
        row.item.title = row.item.videoId = name;
        row.item.url = "http://" + service.host() + "/watch?v=" + name;
        row.item.target = Saved() + name;
        rows.push_back(std::move(row));
    }
    manager.Add(std::move(rows));
    ASSERT_TRUE(RunUntil([&] { return ended == 2; }));
    const DownloadItem& sound = manager.Model().Items()[1];
    EXPECT_EQ(sound.state, S::Failed);
    EXPECT_EQ(sound.cause, FailureCause::SoundOnly) << sound.reason;
    EXPECT_FALSE(platform::PathExists(Saved() + "sound.mp4"));
    const DownloadItem& item = manager.Model().Items().front();
    ASSERT_EQ(item.state, S::Done) << item.reason;
    EXPECT_NE(service.LastRequestJson("/media/clip.mp4").find("\"count\": 1"), std::string::npos)
        << "one request for the video: Korvana's own";
    FILE* probe = popen(
        ("ffprobe -v error -show_entries format_tags=title -of csv=p=0 '" + item.savedPath + "'")
            .c_str(),
        "r");
    ASSERT_NE(probe, nullptr);
    char title[256] = {};
    ASSERT_NE(std::fgets(title, sizeof title, probe), nullptr);
    pclose(probe);
    EXPECT_EQ(std::string(title).rfind("Clip", 0), 0U) << title;
    EXPECT_NE(platform::ReadFileTail(Saved() + "clip.en.vtt", 4096).find("Clip"),
              std::string::npos);
}

/// A PeerTube row of the demo service's video, capped at 720 lines.
NewDownload PeerTubeRow(const LocalService& service, const std::string& id,
                        const std::string& saved)
{
    NewDownload row;
    DownloadItem& item = row.item;
    item.title = item.videoId = id;
    item.source = "PeerTube";
    item.extractor = "PeerTube";
    item.url = "http://" + service.host() + "/watch?v=" + id;
    item.target = saved + id;
    item.format = DownloadFormat::Mp4;
    item.maxResolution = 720;
    return row;
}

// A PeerTube video is read from its instance's record and fetched by Korvana alone: the file
// under the cap, no downloader started and no watch page read. A video the instance does not
// have fails in words of its own.
TEST_F(ManagerTest, APeerTubeVideoIsFetchedFromItsRecordWithNoDownloader)
{
    const std::string media = Catalog() + "media/";
    mkdir(media.c_str(), 0700);
    std::mt19937 random(3);
    for (const int height : {1080, 720, 360}) {
        std::string bytes(static_cast<std::size_t>(30000 + height), '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random());
        }
        ASSERT_TRUE(platform::WriteWholeFile(media + std::to_string(height) + ".mp4", bytes));
    }
    ASSERT_TRUE(platform::WriteWholeFile(
        Catalog() + "catalog.json",
        std::string(R"({"videos": [{"id": "p0", "title": "P", "tags": ["x"], )"
                    R"("length_seconds": 2, "rating_avg": "1", "upload_time": 0, )"
                    R"("peertube_files": {"1080": "media/1080.mp4", "720": "media/720.mp4", )"
                    R"("360": "media/360.mp4"}}]})")));
    LocalService service({"--catalog", Catalog()});
    auto options = Options(2);
    options.extras = [] { return MediaExtras{{}, false, false, false}; };
    DownloadManager manager(options, EnglishWords());
    int ended = 0;
    QObject::connect(&manager, &DownloadManager::ended, [&](quint64) { ++ended; });
    std::vector<NewDownload> rows;
    rows.push_back(PeerTubeRow(service, "p0", Saved()));
    rows.push_back(PeerTubeRow(service, "nowhere", Saved()));
    manager.Add(std::move(rows));
    ASSERT_TRUE(RunUntil([&] { return ended == 2; }));
    const auto& items = manager.Model().Items();
    EXPECT_EQ(items[0].state, S::Done) << items[0].reason;
    EXPECT_EQ(items[0].savedPath, Saved() + "p0.mp4");
    EXPECT_TRUE(SameBytes(items[0].savedPath, media + "720.mp4"));
    EXPECT_EQ(items[1].state, S::Failed);
    EXPECT_EQ(items[1].cause, FailureCause::VideoGone) << items[1].reason;
    EXPECT_TRUE(manager.DownloaderPids().empty());
    EXPECT_EQ(service.LastRequestJson("/watch"), R"({"count": 0})");
    EXPECT_NE(service.LastRequestJson("/api/v1/videos/p0").find(R"("count": 1)"),
              std::string::npos);
    EXPECT_EQ(service.LastRequestJson("/static/web-videos/p0-1080"), R"({"count": 0})");
}

// Paused while its record is read, a row stays paused: the lookup ends, and nothing of its
// answer starts a transfer; resumed, it reads the record again.
TEST_F(ManagerTest, APeerTubeRowPausedWhileItsRecordIsReadStaysPaused)
{
    WriteMediaCatalog(Catalog(), {40000});
    ASSERT_TRUE(platform::WriteWholeFile(
        Catalog() + "catalog.json",
        std::string(R"({"videos": [{"id": "p0", "title": "P", "tags": ["x"], )"
                    R"("length_seconds": 2, "rating_avg": "1", "upload_time": 0, )"
                    R"("peertube_files": {"720": "media/m0.mp4"}}]})")));
    LocalService service({"--catalog", Catalog(), "--delay", "1"});
    auto options = Options(2);
    options.extras = [] { return MediaExtras{{}, false, false, false}; };
    DownloadManager manager(options, EnglishWords());
    std::vector<NewDownload> rows;
    rows.push_back(PeerTubeRow(service, "p0", Saved()));
    manager.Add(std::move(rows));
    const std::uint64_t id = manager.Model().Items()[0].id;
    ASSERT_TRUE(RunUntil([&] {
        return service.LastRequestJson("/api/v1/videos/p0").find(R"("count": 1)") !=
               std::string::npos;
    }));
    EXPECT_EQ(manager.Act(A::Pause, {id}), 1);
    ASSERT_TRUE(RunUntil([] { return beside::Running() == 0; }));
    EXPECT_EQ(StateOf(manager, id), S::Paused);
    EXPECT_FALSE(manager.Writing(id));
    EXPECT_EQ(service.LastRequestJson("/static/"), R"({"count": 0})");
    EXPECT_EQ(manager.Act(A::Resume, {id}), 1);
    ASSERT_TRUE(RunToEnd(manager, id));
    EXPECT_EQ(StateOf(manager, id), S::Done) << manager.Model().Items()[0].reason;
    EXPECT_TRUE(SameBytes(Saved() + "p0.mp4", Catalog() + "media/m0.mp4"));
}

// What the record leaves open still ends as before: the title and the subtitles the settings
// ask for go into the fetched file by a downloader that reads no page, and a live video goes to
// the downloader whole.
TEST_F(ManagerTest, APeerTubeVideoGetsItsFinishAndALiveOneGoesToTheDownloader)
{
    if (std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1 && "
                    "/usr/bin/python3 -c 'import yt_dlp' 2>/dev/null") != 0) {
        GTEST_SKIP() << "needs ffmpeg, ffprobe and yt-dlp for /usr/bin/python3";
    }
    const std::string media = Catalog() + "media/";
    mkdir(media.c_str(), 0700);
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                           "color=c=red:s=64x48:d=2:r=15 -f lavfi -i sine=d=2 -shortest "
                           "-c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 32k '" +
                           media + "clip.mp4'")
                              .c_str()),
              0);
    const std::string entry =
        R"("tags": ["x"], "length_seconds": 2, "rating_avg": "1", "upload_time": 0)";
    ASSERT_TRUE(platform::WriteWholeFile(
        Catalog() + "catalog.json",
        std::string(R"({"videos": [{"id": "p0", "title": "Clip", )" + entry +
                    R"(, "peertube_files": {"720": "media/clip.mp4"}}, )"
                    R"({"id": "live", "title": "Live", "live": true, )" +
                    entry + R"(, "media": {"mp4": "media/clip.mp4"}}]})")));
    LocalService service({"--catalog", Catalog()});
    auto options = Options(2);
    options.extras = [] { return MediaExtras{{"en"}, false, true, true}; };
    DownloadManager manager(options, EnglishWords());
    int ended = 0;
    QObject::connect(&manager, &DownloadManager::ended, [&](quint64) { ++ended; });
    std::vector<NewDownload> rows;
    rows.push_back(PeerTubeRow(service, "p0", Saved()));
    rows.push_back(PeerTubeRow(service, "live", Saved()));
    manager.Add(std::move(rows));
    ASSERT_TRUE(RunUntil([&] { return ended == 2; }));
    for (const DownloadItem& item : manager.Model().Items()) {
        EXPECT_EQ(item.state, S::Done) << item.videoId << ": " << item.reason;
    }
    EXPECT_EQ(service.LastRequestJson("/watch?v=p0"), R"({"count": 0})");
    EXPECT_NE(service.LastRequestJson("/watch?v=live").find(R"("count": 1)"), std::string::npos);
    FILE* probe = popen(
        ("ffprobe -v error -show_entries format_tags=title -of csv=p=0 '" + Saved() + "p0.mp4'")
            .c_str(),
        "r");
    ASSERT_NE(probe, nullptr);
    char title[256] = {};
    ASSERT_NE(std::fgets(title, sizeof title, probe), nullptr);
    pclose(probe);
    EXPECT_EQ(std::string(title).rfind("Clip", 0), 0U) << title;
    EXPECT_NE(platform::ReadFileTail(Saved() + "p0.en.vtt", 4096).find("Clip"), std::string::npos);
}

TEST_F(ManagerTest, AFolderThatWentIsMadeAgainElseTheVideoIsKeptWhereItCanBeFound)
{
    WriteMediaCatalog(Catalog(), {20000, 20000});
    LocalService service({"--catalog", Catalog()});
    auto options = Options(1);
    options.keptFolder = m_folder.Path() + "data/kept/";
    DownloadManager manager(options, EnglishWords());
    NewDownload removed = Video(service, 0);
    removed.item.target = Saved() + "gone/Media 0";
    NewDownload blocked = Video(service, 1);
    blocked.item.target = Saved() + "file/Media 1";
    platform::WriteWholeFile(Saved() + "file", std::string("not a folder"));
    manager.Add({std::move(removed), std::move(blocked)});
    const std::uint64_t first = manager.Model().Items()[0].id;
    const std::uint64_t second = manager.Model().Items()[1].id;
    ASSERT_TRUE(RunToEnd(manager, first));
    ASSERT_TRUE(RunToEnd(manager, second));
    EXPECT_EQ(StateOf(manager, first), S::Done) << manager.Model().Items()[0].reason;
    EXPECT_TRUE(SameBytes(Saved() + "gone/Media 0.mp4", Catalog() + "media/m0.mp4"));

    const DownloadItem& kept = manager.Model().Items()[1];
    EXPECT_EQ(kept.state, S::Failed);
    EXPECT_EQ(kept.keptPath, options.keptFolder + "Media 1.mp4");
    EXPECT_EQ(FileOf(kept), kept.keptPath);
    EXPECT_TRUE(SameBytes(kept.keptPath, Catalog() + "media/m1.mp4"));
    EXPECT_NE(kept.reason.find(std::strerror(ENOTDIR)), std::string::npos) << kept.reason;
    ASSERT_TRUE(RunUntil([&] { return manager.ListSettled(); }, 10000));
    EXPECT_EQ(LoadList(options.listFile).items.at(1).keptPath, kept.keptPath);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// ---- Korvana's own transfers of the files the downloaders find ----

TEST(NativeTransferRules, AnswersAreJudgedAgainstTheVersionBegun)
{
    using K = AnswerKind;
    const FileIdentity begun{"\"a\"", "Mon, 01 Jan 2024 00:00:00 GMT", 300};
    const auto head = [](long status, std::vector<std::pair<std::string, std::string>> headers) {
        platform::TransferHead h;
        h.status = status;
        h.headers = std::move(headers);
        return h;
    };
    struct Case {
        const char* what;
        std::optional<FileIdentity> before;
        long long offset;
        platform::TransferHead answer;
        K kind;
    };
    const std::vector<Case> cases = {
        {"a first answer", std::nullopt, 0, head(200, {{"content-length", "300"}}), K::Whole},
        {"the rest", begun, 100,
         head(206, {{"etag", "\"a\""}, {"content-range", "bytes 100-299/300"}}), K::Rest},
        {"the rest of a new version", begun, 100,
         head(206, {{"etag", "\"b\""}, {"content-range", "bytes 100-299/300"}}), K::AskAgain},
        {"the rest of a longer file", begun, 100,
         head(206, {{"content-range", "bytes 100-399/400"}}), K::AskAgain},
        {"another part", begun, 100,
         head(206, {{"etag", "\"a\""}, {"content-range", "bytes 0-299/300"}}), K::WrongPart},
        {"the same version whole", begun, 100,
         head(200, {{"etag", "\"a\""}, {"content-length", "300"}}), K::Whole},
        {"a new version whole", begun, 100,
         head(200, {{"etag", "\"b\""}, {"content-length", "300"}}), K::Changed},
        {"a new date without etags", FileIdentity{"", "Mon", 300}, 100,
         head(200, {{"last-modified", "Tue"}, {"content-length", "300"}}), K::Changed},
        {"only a length to go by", FileIdentity{"", "", 300}, 100,
         head(206, {{"content-range", "bytes 100-299/300"}}), K::AskAgain},
        {"weak etags that match", FileIdentity{"W/\"w\"", "", 300}, 100,
         head(206, {{"etag", "W/\"w\""}, {"content-range", "bytes 100-299/300"}}), K::AskAgain},
        {"a part of no known length, asked for whole", std::nullopt, 0,
         head(206, {{"content-range", "bytes 0-249999/*"}}), K::NoLength},
        {"gzip though asked for as it is", std::nullopt, 0,
         head(200, {{"content-encoding", "gzip"}, {"content-length", "90"}}), K::Encoded},
        {"identity said aloud", std::nullopt, 0,
         head(200, {{"content-encoding", "identity"}, {"content-length", "300"}}), K::Whole},
        {"not found", begun, 100, head(404, {}), K::Refused},
        {"a redirect left unfollowed", std::nullopt, 0, head(302, {}), K::Refused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JudgeAnswer(c.before, c.offset, c.answer), c.kind) << c.what;
    }
    EXPECT_EQ(IfRangeOf(begun), "\"a\"");
    EXPECT_EQ(IfRangeOf({"W/\"weak\"", "Tue", 1}), "Tue");
    // Nothing to tell two versions apart: a partial file is not resumed but begun again.
    EXPECT_TRUE(CanResume(begun));
    EXPECT_FALSE(CanResume({"", "", 300}));
    EXPECT_FALSE(CanResume({"W/\"weak\"", "", 300}));
    // The identity file is read as download.py writes it, and nothing else is taken for one.
    EXPECT_EQ(IdentityFromText(IdentityText(begun)), begun);
    EXPECT_EQ(IdentityFromText(R"({"etag": null, "modified": "Tue", "total": null})"),
              (FileIdentity{"", "Tue", -1}));
    EXPECT_EQ(IdentityFromText("[1]"), std::nullopt);
    EXPECT_EQ(IdentityFromText("{\"etag\": "), std::nullopt);
    for (const auto& [line, ok] :
         std::vector<std::pair<std::string, bool>>{{"User-Agent: Mozilla/5.0 (X11)", true},
                                                   {"Cookie: a=1; b=2", true},
                                                   {"X-Empty:", true},
                                                   {"X-Bad: a\r\nHost: elsewhere", false},
                                                   {"X-Bad: a\nb", false},
                                                   {"Bad Name: a", false},
                                                   {": no name", false},
                                                   {"no colon", false}}) {
        EXPECT_EQ(IsHeaderLine(line), ok) << line;
    }
}

class NativeTransferTest : public ::testing::Test {
protected:
    struct Heard {
        std::vector<TransferEvent> events;
        int stalled = 0;
        int stopped = 0;
        QString Last() const
        {
            return events.empty() ? QString() : QLatin1String(KindName(events.back()));
        }
        long long Done() const
        {
            for (auto it = events.rbegin(); it != events.rend(); ++it) {
                if (const auto* progress = std::get_if<TransferProgress>(&*it)) {
                    return progress->done;
                }
            }
            return 0;
        }
        /// The last event's words, when it is a failure.
        std::string Reason() const
        {
            const auto* failed =
                events.empty() ? nullptr : std::get_if<TransferFailed>(&events.back());
            return failed != nullptr ? failed->reason : std::string();
        }
    };
    void Listen(NativeTransfers& transfers)
    {
        QObject::connect(
            &transfers, &NativeTransfers::reported,
            [this](quint64, const TransferEvent& event) { m_heard.events.push_back(event); });
        QObject::connect(&transfers, &NativeTransfers::stalled, [this] { ++m_heard.stalled; });
        QObject::connect(&transfers, &NativeTransfers::stopped, [this] { ++m_heard.stopped; });
    }
    MediaRequest Media(const LocalService& service, const std::string& name)
    {
        MediaRequest media;
        media.url = "http://" + service.host() + "/media/" + name;
        media.headers = {"User-Agent: Korvana test", "Cookie: session=abc123",
                         "Accept-Encoding: identity"};
        media.file = m_folder.Path() + "download.mp4";
        return media;
    }
    std::string Catalog() const { return m_folder.Path() + "catalog/"; }
    void SetUp() override { mkdir(Catalog().c_str(), 0700); }

    TempFolder m_folder;
    Heard m_heard;
};

TEST_F(NativeTransferTest, AStoppedTransferResumesByRangeWithTheHeadersGiven)
{
    WriteMediaCatalog(Catalog(), {300000});
    LocalService service({"--catalog", Catalog(), "--rate", "100000"});
    NativeTransfers transfers;
    Listen(transfers);
    transfers.Start(1, Media(service, "m0.mp4"));
    ASSERT_TRUE(RunUntil([&] { return m_heard.Done() > 50000; }));
    transfers.Stop(1);
    EXPECT_TRUE(transfers.Stopping(1));
    ASSERT_TRUE(RunUntil([&] { return m_heard.stopped == 1; }));
    EXPECT_FALSE(transfers.Has(1));
    const std::string first = service.LastRequestJson();
    EXPECT_NE(first.find("\"Cookie\": \"session=abc123\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"User-Agent\": \"Korvana test\""), std::string::npos) << first;
    const std::string part = m_folder.Path() + "download.mp4.part";
    const long long kept = platform::FileSize(part);
    EXPECT_GE(kept, 50000);
    EXPECT_TRUE(IdentityFromText(ReadAll(part.substr(0, part.size() - 5) + ".ident")));

    m_heard.events.clear();
    transfers.Start(1, Media(service, "m0.mp4"));
    ASSERT_TRUE(RunUntil([&] { return m_heard.Last() == QStringLiteral("done"); }));
    EXPECT_TRUE(SameBytes(m_folder.Path() + "download.mp4", Catalog() + "media/m0.mp4"));
    EXPECT_FALSE(platform::PathExists(part));
    EXPECT_FALSE(platform::PathExists(m_folder.Path() + "download.mp4.ident"));
    const std::string rest = service.LastRequestJson();
    EXPECT_NE(rest.find("\"Range\": \"bytes=" + std::to_string(kept) + "-\""), std::string::npos)
        << rest;
    EXPECT_NE(rest.find("\"If-Range\": \"\\\""), std::string::npos) << rest;
    // Progress never goes back, and its total is the whole file's.
    long long last = kept;
    for (const TransferEvent& event : m_heard.events) {
        if (const auto* progress = std::get_if<TransferProgress>(&event)) {
            EXPECT_GE(progress->done, last);
            last = progress->done;
            EXPECT_EQ(progress->total, 300000);
        }
    }
}

// What a failed transfer says is what the user is told, in the downloaders' words.
TEST_F(NativeTransferTest, AMissingFileAClosedPortAndAStallAreToldAsDownloadersTellThem)
{
    WriteMediaCatalog(Catalog(), {40000});
    LocalService service({"--catalog", Catalog(), "--stall-after", "4000"});
    NativeTransfers transfers;
    Listen(transfers);

    transfers.Start(1, Media(service, "none.mp4"));
    ASSERT_TRUE(RunUntil([&] { return m_heard.Last() == QStringLiteral("failed"); }));
    const std::string missing = m_heard.Reason();
    EXPECT_EQ(missing, "HTTP Error 404: Not Found");
    EXPECT_FALSE(platform::PathExists(m_folder.Path() + "download.mp4.part"));

    m_heard.events.clear();
    MediaRequest closed = Media(service, "m0.mp4");
    closed.url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/media/m0.mp4";
    transfers.Start(2, closed);
    ASSERT_TRUE(RunUntil([&] { return m_heard.Last() == QStringLiteral("failed"); }));
    EXPECT_EQ(ClassifyFailure(m_heard.Reason()).cause, FailureCause::NoConnection);

    MediaRequest slow = Media(service, "m0.mp4");
    slow.stallLimit = std::chrono::milliseconds(1000);
    transfers.Start(3, slow);
    ASSERT_TRUE(RunUntil([&] { return m_heard.stalled == 1; }));
    EXPECT_FALSE(transfers.Has(3));
    EXPECT_EQ(platform::FileSize(m_folder.Path() + "download.mp4.part"), 4000);
}

// Servers that leave Korvana nothing to go by, or that send what no video is: a resume is
// never joined to another version's start, no answer fills the disk, a trickle gives up its
// slot, and none of them ends Done with a file that is not the video.
TEST_F(NativeTransferTest, CarelessAndHostileServersNeverMakeAWrongVideo)
{
    WriteMediaCatalog(Catalog(), {300000});
    const std::string part = m_folder.Path() + "download.mp4.part";
    const auto reason = [this] { return m_heard.Reason(); };
    {
        // No ETag, no date: a stopped transfer starts again from the beginning.
        LocalService service(
            {"--catalog", Catalog(), "--rate", "100000", "--misbehave", "no-validators"});
        NativeTransfers transfers;
        Listen(transfers);
        transfers.Start(1, Media(service, "m0.mp4"));
        ASSERT_TRUE(RunUntil([&] { return m_heard.Done() > 50000; }));
        transfers.Stop(1);
        ASSERT_TRUE(RunUntil([&] { return m_heard.stopped == 1; }));
        // Version 2 of the file, as long as version 1.
        platform::WriteWholeFile(Catalog() + "media/m0.mp4", std::string(300000, 'B'));
        m_heard.events.clear();
        transfers.Start(1, Media(service, "m0.mp4"));
        ASSERT_TRUE(RunUntil([&] { return m_heard.Last() == QStringLiteral("done"); }));
        EXPECT_EQ(ReadAll(m_folder.Path() + "download.mp4"), std::string(300000, 'B'));
        EXPECT_EQ(service.LastRequestJson().find("\"Range\""), std::string::npos);
        platform::RemoveFile(m_folder.Path() + "download.mp4");
    }
    struct Case {
        const char* misbehave;
        const char* said;
        bool stalls;
    };
    for (const Case& c : {Case{"gzip", "compressed (gzip)", false},
                          Case{"unknown-total", "without saying how long it is", false},
                          Case{"endless", "the server sent more than 1000000 bytes", false},
                          Case{"trickle", "", true}}) {
        LocalService service({"--catalog", Catalog(), "--misbehave", c.misbehave});
        NativeTransfers transfers;
        m_heard = {};
        Listen(transfers);
        MediaRequest media = Media(service, "m0.mp4");
        media.mostBytes = 1000000;
        media.stallLimit = std::chrono::milliseconds(1500);
        transfers.Start(1, media);
        ASSERT_TRUE(RunUntil([&] {
            return m_heard.stalled > 0 || m_heard.Last() == QStringLiteral("failed") ||
                   m_heard.Last() == QStringLiteral("done");
        })) << c.misbehave;
        if (c.stalls) {
            EXPECT_EQ(m_heard.stalled, 1) << c.misbehave;
        } else {
            ASSERT_EQ(m_heard.Last(), QStringLiteral("failed")) << c.misbehave;
            EXPECT_NE(reason().find(c.said), std::string::npos) << reason();
            EXPECT_FALSE(platform::PathExists(part)) << c.misbehave << ": a partial file is left";
        }
        EXPECT_FALSE(platform::PathExists(m_folder.Path() + "download.mp4")) << c.misbehave;
    }
}

/// A catalog video "f" served as HLS: segments seg0.ts... of these sizes and a file v.mp4 of
/// random bytes, its pieces asked for by ranges; what the video's fragments would join to is
/// the test's to say.
void WriteFragmentCatalog(const std::string& catalog, const std::vector<int>& segments, int whole)
{
    const std::string folder = catalog + "media/hls/";
    platform::RemoveTree(catalog + "media");
    mkdir((catalog + "media").c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    std::mt19937 random(11);
    const auto bytes = [&random](int size) {
        std::string text(static_cast<std::size_t>(size), '\0');
        for (char& c : text) {
            c = static_cast<char>(random());
        }
        return text;
    };
    for (std::size_t i = 0; i < segments.size(); ++i) {
        platform::WriteWholeFile(folder + "seg" + std::to_string(i) + ".ts", bytes(segments[i]));
    }
    platform::WriteWholeFile(folder + "v.mp4", bytes(whole));
    platform::WriteWholeFile(folder + "index.m3u8", std::string("#EXTM3U\n"));
    platform::WriteWholeFile(
        catalog + "catalog.json",
        std::string(R"({"videos": [{"id": "f", "title": "F", "tags": ["x"], )"
                    R"("length_seconds": 3, "rating_avg": "1", "upload_time": 0, )"
                    R"("media": {"hls": "media/hls/index.m3u8"}}]})"));
}

class FragmentTransferTest : public NativeTransferTest {
protected:
    /// An init section and two pieces of v.mp4 by ranges, then the segments whole.
    MediaRequest Fragments(const LocalService& service, int segments)
    {
        MediaRequest media = Media(service, "");
        const std::string base = "http://" + service.host() + "/hls/f/";
        media.url = base + "index.m3u8";
        media.fragments = {{base + "v.mp4", 0, 999},
                           {base + "v.mp4", 1000, 30999},
                           {base + "v.mp4", 31000, 60999}};
        for (int i = 0; i < segments; ++i) {
            media.fragments.push_back({base + "seg" + std::to_string(i) + ".ts", -1, -1});
        }
        return media;
    }
    /// What the fragments join to.
    std::string Joined(int segments) const
    {
        std::string joined = ReadAll(Catalog() + "media/hls/v.mp4").substr(0, 61000);
        for (int i = 0; i < segments; ++i) {
            joined += ReadAll(Catalog() + "media/hls/seg" + std::to_string(i) + ".ts");
        }
        return joined;
    }
};

// Fetched several at once and joined in order; stopped, the download keeps the fragments joined
// and asks only for the rest, once each, and the video is the same.
TEST_F(FragmentTransferTest, FragmentsAreJoinedInOrderAndAStoppedOneGoesOnFromTheFirstNotWhole)
{
    constexpr int kSegments = 14;
    std::vector<int> sizes;
    for (int i = 0; i < kSegments; ++i) {
        sizes.push_back(30000 + 997 * i);  // unequal: the quick ones come out of order
    }
    WriteFragmentCatalog(Catalog(), sizes, 61000);
    LocalService service({"--catalog", Catalog(), "--rate", "60000"});
    NativeTransfers transfers;
    Listen(transfers);
    const std::string note = m_folder.Path() + "download.mp4.fragments";
    transfers.Start(1, Fragments(service, kSegments));
    std::optional<FragmentsNote> noted;
    ASSERT_TRUE(RunUntil([&] {
        noted = NoteFromText(ReadAll(note));
        return noted && noted->whole >= 4;
    }));
    transfers.Stop(1);
    ASSERT_TRUE(RunUntil([&] { return m_heard.stopped == 1; }));
    EXPECT_FALSE(transfers.Has(1));
    noted = NoteFromText(ReadAll(note));
    ASSERT_TRUE(noted);
    ASSERT_LT(noted->whole, noted->count) << "the test needs a stop before the end";
    const std::string part = m_folder.Path() + "download.mp4.part";
    EXPECT_EQ(ReadAll(part), Joined(kSegments).substr(0, static_cast<std::size_t>(noted->bytes)));

    m_heard.events.clear();
    transfers.Start(1, Fragments(service, kSegments));
    ASSERT_TRUE(RunUntil([&] { return m_heard.Last() == QStringLiteral("done"); }))
        << m_heard.Reason();
    EXPECT_EQ(ReadAll(m_folder.Path() + "download.mp4"), Joined(kSegments));
    for (const std::string& left : {part, note, m_folder.Path() + "download.mp4.pieces"}) {
        EXPECT_FALSE(platform::PathExists(left)) << left;
    }
    // The fragments joined before the stop are not asked for again; the rest once more at most
    // (the service may log a request cut by the stop only after it).
    const MediaRequest media = Fragments(service, kSegments);
    std::map<std::pair<std::string, std::string>, std::size_t> asked;
    for (const auto& request : service.Requests()) {
        ++asked[request];
    }
    for (std::size_t i = 0; i < media.fragments.size(); ++i) {
        const MediaFragment& f = media.fragments[i];
        const std::pair<std::string, std::string> request = {
            f.url.substr(f.url.find("/hls/")),
            f.first < 0 ? "" : "bytes=" + std::to_string(f.first) + "-" + std::to_string(f.last)};
        if (i < noted->whole) {
            EXPECT_EQ(asked[request], 1U) << request.first << " " << i;
        } else {
            EXPECT_GE(asked[request], 1U) << request.first << " " << i;
            EXPECT_LE(asked[request], 2U) << request.first << " " << i;
        }
    }
    // Progress in bytes, toward a total that is estimated until the segments are all fetched.
    const auto* last = std::get_if<TransferProgress>(&m_heard.events[m_heard.events.size() - 2]);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->done, static_cast<long long>(Joined(kSegments).size()));
    EXPECT_EQ(last->total, last->done);
}

// A fragment the server refuses fails the download in the server's words, one that stalls
// is told as a stall; neither leaves a transfer running or a piece joined out of order.
TEST_F(FragmentTransferTest, ARefusedFragmentFailsAndAStalledOneIsToldAsAStall)
{
    WriteFragmentCatalog(Catalog(), {20000, 20000, 20000}, 61000);
    {
        LocalService service({"--catalog", Catalog()});
        NativeTransfers transfers;
        Listen(transfers);
        MediaRequest media = Fragments(service, 3);
        media.fragments[4].url += "-gone";
        transfers.Start(1, media);
        ASSERT_TRUE(RunUntil([&] { return m_heard.Last() == QStringLiteral("failed"); }));
        EXPECT_EQ(m_heard.Reason(), "HTTP Error 404: Not Found");
        EXPECT_FALSE(transfers.Has(1));
        EXPECT_FALSE(platform::PathExists(m_folder.Path() + "download.mp4"));
        // Whatever was joined is the start of the video, in order, and none past the gone one.
        const std::string part = ReadAll(m_folder.Path() + "download.mp4.part");
        EXPECT_EQ(part, Joined(3).substr(0, part.size()));
        EXPECT_LE(part.size(), 81000U);
    }
    m_heard = {};
    LocalService service({"--catalog", Catalog(), "--stall-after", "5000", "--stall-times", "1"});
    NativeTransfers transfers;
    Listen(transfers);
    // The segments alone: whichever answer comes first is one that stalls.
    MediaRequest media = Fragments(service, 3);
    media.fragments.erase(media.fragments.begin(), media.fragments.begin() + 3);
    media.stallLimit = std::chrono::milliseconds(1000);
    transfers.Start(1, media);
    ASSERT_TRUE(
        RunUntil([&] { return m_heard.stalled == 1 || m_heard.Last() == QStringLiteral("done"); }));
    EXPECT_EQ(m_heard.stalled, 1);
    EXPECT_FALSE(transfers.Has(1));
    // Started again, as the manager does after a stall, it ends whole.
    transfers.Start(1, media);
    ASSERT_TRUE(RunUntil([&] { return m_heard.Last() == QStringLiteral("done"); }))
        << m_heard.Reason();
    EXPECT_EQ(ReadAll(m_folder.Path() + "download.mp4"), Joined(3).substr(61000));
}

// Rows whose video is one file go to Korvana's transfers, the others to the downloader, in one
// batch: here a Flash video made from an MPEG-4 by yt-dlp and ffmpeg.
TEST_F(ManagerTest, ABatchMixesKorvanasTransfersAndTheDownloaders)
{
    WriteMediaCatalog(Catalog(), {200000, 1});
    const std::string clip = Catalog() + "media/m1.mp4";
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=64x48:d=1 "
                           "-c:v libx264 -pix_fmt yuv420p -f mp4 '" +
                           clip + "'")
                              .c_str()),
              0);
    LocalService service({"--catalog", Catalog()});
    DownloadManager manager(Options(2), EnglishWords());
    int ended = 0;
    QObject::connect(&manager, &DownloadManager::ended, [&](quint64) { ++ended; });
    NewDownload flash = Video(service, 1);
    flash.item.format = DownloadFormat::Flv;
    manager.Add({Video(service, 0), flash});
    ASSERT_TRUE(RunUntil([&] { return ended == 2; }));
    const auto& items = manager.Model().Items();
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].state, S::Done) << items[0].reason;
    EXPECT_EQ(items[1].state, S::Done) << items[1].reason;
    EXPECT_TRUE(SameBytes(Saved() + "Media 0.mp4", Catalog() + "media/m0.mp4"));
    EXPECT_EQ(ReadAll(Saved() + "Media 1.flv").substr(0, 3), "FLV");
}

// The sound alone, through the list: the original kept as the site has it (AAC, in an M4A file,
// nothing converted), MP3 converted; each saved under the title with its own extension.
TEST_F(ManagerTest, TheSoundAloneIsSavedAsTheSiteHasItOrAsMp3)
{
    WriteMediaCatalog(Catalog(), {1, 1});
    for (const char* clip : {"media/m0.mp4", "media/m1.mp4"}) {
        ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=64x48:d=1 "
                               "-f lavfi -i sine=d=1 -c:v libx264 -pix_fmt yuv420p -c:a aac "
                               "-shortest -f mp4 '" +
                               Catalog() + clip + "'")
                                  .c_str()),
                  0);
    }
    LocalService service({"--catalog", Catalog()});
    DownloadManager manager(Options(2), EnglishWords());
    int ended = 0;
    QObject::connect(&manager, &DownloadManager::ended, [&](quint64) { ++ended; });
    NewDownload original = Video(service, 0);
    original.item.format = DownloadFormat::Audio;
    NewDownload mp3 = Video(service, 1);
    mp3.item.format = DownloadFormat::Mp3;
    manager.Add({original, mp3});
    ASSERT_TRUE(RunUntil([&] { return ended == 2; }));
    const auto& items = manager.Model().Items();
    EXPECT_EQ(items[0].state, S::Done) << items[0].reason;
    EXPECT_EQ(items[1].state, S::Done) << items[1].reason;
    EXPECT_EQ(items[0].savedPath, Saved() + "Media 0.m4a");
    EXPECT_EQ(items[1].savedPath, Saved() + "Media 1.mp3");
    EXPECT_EQ(items[0].convertedFrom, "");
    EXPECT_EQ(manager.Model().CellText(0, download_column::Format).toStdString(), "AUDIO");
    const auto streams = [](const std::string& file) {
        std::string out;
        if (FILE* probe = popen(("ffprobe -v error -show_entries stream=codec_type,codec_name "
                                 "-of csv=p=0 '" +
                                 file + "'")
                                    .c_str(),
                                "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, probe) != nullptr) {
                out += buffer;
            }
            pclose(probe);
        }
        return out;
    };
    EXPECT_EQ(streams(items[0].savedPath), "aac,audio\n");
    EXPECT_EQ(streams(items[1].savedPath), "mp3,audio\n");
}
