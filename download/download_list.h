// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "download/item_commands.h"
#include "download/plain_failure.h"

/// Where a download in the list stands. NeedsAccount waits for a password, which is never
/// kept between runs.
enum class DownloadState { Queued, Downloading, Paused, Failed, Done, Cancelled, NeedsAccount };
inline constexpr int kDownloadStateCount = 7;

/// What the user can do with rows of the list.
enum class RowAction { Pause, Resume, Cancel, Retry, Remove, Open, ShowInFolder };

/// What happens to a row: the user's actions, then what the downloads bring about.
enum class RowEvent {
    Pause,
    Resume,
    Cancel,
    Retry,
    Remove,
    Open,
    ShowInFolder,
    Started,         ///< a downloader took it
    Finished,        ///< its video is saved
    Failed,          ///< it ended without a video, or the video could not be saved
    Stalled,         ///< its downloader went silent: it starts again from its partial file
    Suspended,       ///< Korvana quits: it goes on next time
    AccountGiven,    ///< the password it waited for is given
    AccountMissing,  ///< it is to start, but the password is not there
    FileChanged,     ///< the server's file changed: it goes on from the start
    FoundSaved,      ///< an earlier run saved its video but could not record it
    RateLimited,     ///< its site refuses for now: it waits, queued, until its site may be asked
};
inline constexpr int kRowEventCount = 17;

/// The event of a user's action.
RowEvent EventOf(RowAction action);

/// The one rule of the list's states: the state a row goes to on the event, or nothing when
/// the event does not apply to it. Remove, Open and Show in folder leave the state (they
/// apply or not).
std::optional<DownloadState> StateAfter(DownloadState state, RowEvent event);
inline std::optional<DownloadState> StateAfter(DownloadState state, RowAction action)
{
    return StateAfter(state, EventOf(action));
}
/// Whether the action applies to a row in that state.
bool ActionApplies(DownloadState state, RowAction action);
/// Whether the row still has work ahead (it is no finished entry of the history).
bool IsUnfinished(DownloadState state);
/// Whether one more downloader pays for its start. While there are fewer than cores, it starts
/// on a core nothing else uses; beyond, it takes its start's time from the others, and pays
/// when the rows waiting, shared among the downloaders there are, would take them longer than
/// starting one takes. A video takes as long as those finished took on average, or as long as
/// the longest running has taken so far.
bool WorthStarting(int waiting, int downloaders, int cores, double secondsPerVideo,
                   double startSeconds);

/// One row of the download list.
struct DownloadItem {
    std::uint64_t id = 0;  ///< also names the row's folder of partial files
    std::string title;
    std::string source;     ///< the search source's name, as the user chose it
    std::string extractor;  ///< yt-dlp's extractor for the page; empty to let it match
    std::string videoId;    ///< the video's id at its source
    std::string url;
    std::string target;  ///< folder and file name stem, no extension
    DownloadFormat format = DownloadFormat::Flv;
    /// The highest resolution of an MPEG-4 download, by the shorter side; 0 for any.
    int maxResolution = 0;
    bool login = false;
    std::string user;  ///< kept; the password never is
    DownloadState state = DownloadState::Queued;
    std::string reason;  ///< why it failed, in the words of whoever found it (the details)
    FailureCause cause = FailureCause::Unknown;  ///< what the user is told of it
    std::string savedPath;                       ///< where a finished video was saved
    std::string keptPath;  ///< where a video that could not be saved is kept instead
    long long done = 0;    ///< bytes
    long long total = -1;  ///< bytes; -1 while unknown
    double speed = 0;      ///< bytes per second while it runs
    int secondsLeft = -1;
    long long finishedAt = 0;  ///< seconds since the epoch, for Done rows
    int stallRestarts = 0;
    /// The server's file changed under a partial one, which was dropped: this run says so.
    bool changedOnServer = false;
    /// Seconds since the epoch before which a queued row does not start: its site said it is
    /// asked too often; 0 for none.
    long long notBefore = 0;
    /// Its downloader converts the sound now (not kept: a run that ends stops it).
    bool converting = false;
    /// The codec the saved sound was converted from, where the site's could not be kept.
    std::string convertedFrom;

    /// yt-dlp's archive key of the video: "<extractor> <id>", lower-case extractor.
    std::string ArchiveKey() const;
};

/// The file Open and Show in folder take for a row: the saved video, or one kept instead;
/// empty when there is none.
std::string FileOf(const DownloadItem& item);

/// Whether Remove from list asks before the row goes: a running row would lose what it
/// fetched, and a video that could not be saved is found through its row alone.
bool RemovalAsks(const DownloadItem& item);
/// Whether row a goes before row b when the list is sorted by the column, ascending. Texts
/// compare without case; an unknown size, speed or time goes before every known one; the
/// states go from the running to the finished.
bool DownloadRowLess(const DownloadItem& a, const DownloadItem& b, int column);

/// "<extractor> <id>" with the extractor in lower case, as yt-dlp's download archive keeps it;
/// "generic" for pages no extractor names.
std::string ArchiveKey(const std::string& extractor, const std::string& videoId);

/// yt-dlp's extractor for the pages a search source lists: the tag search's pages are generic
/// pages, PeerTube's PeerTube, YouTube's YouTube; empty for a source it must find itself.
std::string ExtractorFor(const std::string& source);
/// A row's source as the list keeps it, its back-end's stable name: earlier versions kept the
/// drop-down's label ("Tag-Suche (api2)", "PeerTube: all (SepiaSearch)"), which is mapped back
/// once when read; anything else stays as it was.
std::string StableSource(const std::string& stored);

/// Sizes and times as the list shows them: "850 B", "1.5 KB", "12.3 MB", "1.02 GB".
std::string SizeText(long long bytes);
/// "1:05" or "1:02:03"; empty for an unknown time.
std::string TimeLeftText(int seconds);
/// The percentage of done in total, 0 to 100; nothing while the total is unknown.
std::optional<int> PercentDone(long long done, long long total);

/// Bytes of a download at a moment, in milliseconds of a steady clock.
struct ProgressSample {
    long long atMs = 0;
    long long done = 0;
};
/// How long a window of samples the speed is taken over.
inline constexpr long long kSpeedWindowMs = 5000;
/// The least span of samples that tells a speed at all: before it, none is shown.
inline constexpr long long kLeastSpeedSpanMs = 1000;
/// Adds a sample and forgets those older than the window (a sample that goes back, as after
/// a restart from zero, starts the window again).
void AddSample(std::vector<ProgressSample>& samples, ProgressSample sample);
/// Bytes a second over the samples kept; 0 while they span less than kLeastSpeedSpanMs.
double SpeedOf(const std::vector<ProgressSample>& samples);
/// Seconds left at that speed; -1 when the size or the speed is unknown.
int SecondsLeft(long long done, long long total, double speed);

/// Counts and rates over the whole list, for the total line.
struct ListTotals {
    int done = 0;
    int failed = 0;
    int running = 0;
    int waiting = 0;  ///< queued or needing the account
    int paused = 0;
    int cancelled = 0;
    double speed = 0;
    /// Of the rows running and waiting, at the speed of those running; -1 when unknown. A
    /// waiting row whose size is not known yet counts as the average of the sizes known.
    int secondsLeft = -1;
};
ListTotals TotalsOf(const std::vector<DownloadItem>& items);

/// The words of the list in the user's language.
struct DownloadListWords {
    std::array<QString, 8> headers;  ///< title, source, format, progress, size, speed, left, state
    std::array<QString, kDownloadStateCount> states;  ///< in the order of DownloadState
    QString sizeOf;                                   ///< "%1 of %2"
    QString perSecond;                                ///< "%1/s"
    QString totalLine;    ///< "%1 done, %2 failed, %3 running, %4 waiting, %5 paused, %6 cancelled"
    QString totalSpeed;   ///< "%1 at %2, %3 left" appended to totalLine while some run
    QString savedAt;      ///< tooltip of a Done row: "Saved as %1"
    QString fileChanged;  ///< details of a row whose file changed on the server
    QString waitsUntil;   ///< "%1 until %2": a queued row's state while its site is left alone
    QString converting;   ///< the state of a row whose sound is being converted
    QString convertedFrom;  ///< details of a row whose sound was converted: "... from %1"
    /// The Source column's text for a source's stable name, in the interface's language; the
    /// name itself when empty.
    std::function<QString(const std::string&)> sourceLabel;
    /// A failure's raw words as the user is told them (the tooltip of a Failed row); unset,
    /// the raw words.
    std::function<std::string(FailureCause, const std::string&)> plainReason;
};

/// A tool tip that shows text as it is, whatever markup it seems to hold.
QString PlainToolTip(const QString& text);

/// The total line under the list.
QString TotalLineText(const DownloadListWords& words, const ListTotals& totals);

namespace download_column {
enum : int { Title, Source, Format, Progress, Size, Speed, TimeLeft, State, Count };
}

class DownloadRows;

class DownloadListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    /// The percentage (0-100, -1 while unknown) of the Progress column.
    static constexpr int kPercentRole = Qt::UserRole + 1;
    static constexpr int kIdRole = Qt::UserRole + 2;

    /// Shows the rows where they are, in the order they were asked for until sorted; it hears
    /// of every change from them and keeps only the order it shows them in.
    DownloadListModel(DownloadListWords words, const DownloadRows& rows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /// The rows in the order they were asked for, whatever order the view shows.
    const std::vector<DownloadItem>& Items() const;
    /// The item shown in that row; none outside the rows.
    const DownloadItem* ItemAt(int row) const;
    /// The row of the item with that id, or -1.
    int RowOf(std::uint64_t id) const;
    const DownloadItem* Find(std::uint64_t id) const;
    /// The first row shown that still runs, waits or can go on (the one to show after a
    /// start), or -1.
    int FirstUnfinishedRow() const;

    /// Puts the rows in the column's order (equal ones keep theirs); selections follow their
    /// rows. Rows added later go to the end, and the order holds while rows change.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    const DownloadListWords& Words() const { return m_words; }
    /// The text of one cell, as the list shows it.
    QString CellText(int row, int column) const;

private:
    const DownloadItem& At(int row) const;
    void Removing(const std::vector<int>& indexes);
    void Removed(const std::vector<int>& indexes);
    /// Each place in the rows' order to the row that shows it.
    void RowsFromOrder();

    DownloadListWords m_words;
    const DownloadRows& m_rows;
    /// What each row shows: its place among the rows.
    std::vector<std::uint32_t> m_order;
    /// For each place among the rows, the row that shows it.
    std::vector<std::uint32_t> m_rowOf;
};
