// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "download/download_archive.h"
#include "download/download_list.h"
#include "download/download_rows.h"
#include "download/download_store.h"
#include "download/downloader_pool.h"
#include "download/list_writer.h"
#include "download/native_transfer.h"
#include "download/peertube_direct.h"
#include "download/transfer_event.h"
#include "platform/beside.h"
#include "platform/settings.h"
#include "platform/workspace.h"

/// How the download list runs, handed over whole.
struct DownloadManagerOptions {
    std::string python;  ///< the interpreter that runs the downloader
    std::string script;  ///< download.py
    /// Checks that the script is whole before a downloader starts; empty when it is.
    std::function<std::string()> scriptCheck;
    std::string cookies;      ///< as Settings::cookies
    std::string partialRoot;  ///< per-user folder of partial files, ending with '/'
    /// Where a video that cannot go to its folder is kept, ending with '/'; empty for a new
    /// private folder under the temporary folder.
    std::string keptFolder;
    std::string listFile;  ///< where the list is kept; empty to keep nothing
    /// Every video ever saved, in yt-dlp's --download-archive format; empty to keep none.
    std::string archiveFile;
    /// How often a list that could not be written is tried again, besides at every change.
    std::chrono::milliseconds saveRetry{30000};
    int parallel = 3;
    /// A video that is one plain HTTP(S) file is fetched by Korvana itself, its address and
    /// headers found by the downloader, or for a PeerTube video read from its instance's
    /// record; everything else the downloader fetches.
    bool nativeTransfers = true;
    int historyDays = 7;
    /// What a video takes besides picture and sound, as the settings say when its download
    /// starts; unset, the defaults.
    std::function<MediaExtras()> extras;
    /// A download that receives nothing for this long starts again from its partial file,
    /// at most maxStallRestarts times; then it fails as stalled.
    std::chrono::milliseconds stallLimit{30000};
    int maxStallRestarts = 3;
    /// Seconds since the epoch, for the history's age.
    std::function<long long()> now;
    /// How long a site that refused for asking too often is left alone (site, times in a row);
    /// unset, ParkSeconds.
    std::function<long long(const std::string&, int)> parkFor;
};

/// A new row for the list; the password stays in memory only.
/// Where list mode keeps its download list: one per user.
std::string DownloadListFile();

/// The download list's options for this run: its settings' interpreter, cookies, parallel
/// downloads and history, the downloader in the Workspace (checked whole before each start),
/// the partial files in the user's cache, the list and the videos kept aside in its data.
DownloadManagerOptions ListOptionsFor(const Settings& settings, const std::string& workspace,
                                      const PayloadCheck& check);

/// The archive of saved videos these settings keep: the file the user names, or archive.txt
/// beside the download list.
std::string ArchiveFileFor(const Settings& settings);

struct NewDownload {
    DownloadItem item;
    std::string password;
};

/// How the user asked for a download of the selected videos.
struct DownloadAsked {
    std::string folder;  ///< ends with '/'
    DownloadFormat format = DownloadFormat::Flv;
    int maxResolution = 0;  ///< of an MPEG-4 download, as Settings::maxResolution
    bool login = false;
    std::string user;
    std::string password;
    std::string source;     ///< the search source's name, as the user chose it
    std::string extractor;  ///< yt-dlp's extractor for the source's pages
};

/// The download of one video as asked: saved in the folder under its cleaned title, the
/// account given only when the login is ticked.
NewDownload NewDownloadOf(const std::string& title, const std::string& videoId,
                          const std::string& url, const DownloadAsked& asked);

/// What runs the downloads the door lets in: list mode's download list, or window mode's
/// downloads one after another, each in its progress window.
class DownloadRunner {
public:
    virtual ~DownloadRunner() = default;
    /// Whether a folder no file can be made in is refused at once: downloads that run later,
    /// beside the window, would otherwise fail one by one, long after the choice.
    virtual bool RefusesUnwritableFolders() const = 0;
    /// Whether a video was saved before (by its archive key), however long ago.
    virtual bool DownloadedBefore(const std::string& archiveKey) const = 0;
    virtual void Take(std::vector<NewDownload> downloads) = 0;
};

/// The account the user gives at the moment of an action.
struct GivenAccount {
    std::string user;
    std::string password;
};

/// What the user must hear of the list's file.
enum class ListNews {
    SetAside,       ///< the file could not be read and was moved aside (detail: where)
    FromOld,        ///< that, and the state before its last change was read instead
    Newer,          ///< a newer Korvana's file: left alone, this run keeps no list
    Stuck,          ///< a damaged file that cannot be moved aside: left alone, no list kept
    Dropped,        ///< the oldest finished rows left the list to keep it readable (count)
    SaveFailed,     ///< the list cannot be written (detail: why); tried again
    SavedAgain,     ///< it can be written again
    Duplicates,     ///< rows with a number taken already were dropped (count)
    WaitAccount,    ///< rows wait for the account's password (count; detail: the user)
    ArchiveFailed,  ///< a saved video could not be noted in the archive (detail: why)
    Parked,         ///< a site asked too often: its rows wait (count; detail: until when, HH:MM)
};

/// The download list's work: it owns the rows and decides what runs when. Up to `parallel`
/// downloads run at once in the pool's downloaders; it pauses and resumes them from their
/// partial files, restarts stalled ones, moves every row by the one table of StateAfter, and
/// has the store keep the list after every change. Everything happens on the thread that made
/// it, driven by the downloaders' events; nothing here waits.
class DownloadManager final : public QObject, public DownloadRunner {
    Q_OBJECT
public:
    DownloadManager(DownloadManagerOptions options, DownloadListWords words,
                    QObject* parent = nullptr);
    /// Ends every downloader; the list on disk keeps running rows queued for the next run.
    ~DownloadManager() override;

    /// The rows as a view shows them, read where the manager keeps them.
    DownloadListModel& Model() { return m_model; }
    /// The rows as the manager has them, in the order they were asked for.
    const std::vector<DownloadItem>& Items() const { return m_rows.All(); }
    const DownloadItem* Find(std::uint64_t id) const;
    const DownloadManagerOptions& Options() const { return m_options; }

    /// Reads the list kept by the last run and starts what it had queued. Rows of the given
    /// account's user take its password; only the others wait for theirs.
    void Load(const std::optional<GivenAccount>& account = std::nullopt);
    /// Starts the downloaders ahead of the first download, so that it begins at once.
    void Warm();
    /// Adds rows at the end of the list; they start as slots come free.
    void Add(std::vector<NewDownload> downloads);
    /// Takes the action on the rows with these ids where it applies; returns how many. Retry
    /// and Resume take the account given now, when one is.
    int Act(RowAction action, const std::vector<std::uint64_t>& ids,
            const std::optional<GivenAccount>& account = std::nullopt);
    /// Rows waiting for the account with this user name get the password and are queued.
    int GiveAccount(const std::string& user, const std::string& password);
    /// Stops every downloader and keeps running rows queued, for a quit that resumes them next
    /// time; the list is on the disk when it returns.
    void Suspend();

    /// How many run now.
    int Running() const;
    /// How many are queued or wait for the account: they would run in a later run.
    int Waiting() const;
    /// How many are queued to run in this one (not those waiting for an account).
    int Queued() const;
    /// Whether the list's file could not be written the last time it was tried.
    bool ListUnsaved() const { return m_store.Failing(); }
    /// Whether every change is on the disk: nothing waits to be written, none is being written.
    bool ListSettled() const
    {
        return !m_writer.Busy() && !m_writeSoon.isActive() && m_changed.empty() && m_gone.empty();
    }
    /// Where a finished download of this video was saved, by its archive key; empty when none.
    std::string SavedPathOf(const std::string& archiveKey) const;
    /// Whether this video was saved before, however long ago (the archive remembers what the
    /// history has let go).
    bool DownloadedBefore(const std::string& archiveKey) const override;
    /// The list runs its downloads later, beside the window.
    bool RefusesUnwritableFolders() const override { return true; }
    void Take(std::vector<NewDownload> downloads) override { Add(std::move(downloads)); }
    /// Splits downloads into those of videos never saved and those saved before (by their
    /// archive keys), in the order given.
    std::pair<std::vector<NewDownload>, std::vector<NewDownload>> ByDownloadedBefore(
        std::vector<NewDownload> downloads) const;
    /// The folder of a row's partial files.
    std::string PartialFolder(std::uint64_t id) const;
    /// How many times the list's file was written (for tests and benchmarks).
    int ListWrites() const { return m_store.Writes(); }
    /// The downloader processes alive now (for tests and benchmarks).
    std::vector<qint64> DownloaderPids() const;
    /// Whether anything still writes the row's partial files: a downloader or a transfer,
    /// running or on its way out.
    bool Writing(std::uint64_t id) const;

Q_SIGNALS:
    /// A row ended: Done or Failed (its reason in the row).
    void ended(quint64 id);
    /// Something changed that the desktop shows: how many run, and the progress of all.
    void activity(int running, double fraction);
    /// A first byte of a row's video arrived (for benchmarks).
    void firstBytes(quint64 id);
    /// Something about the list's file or its rows the user must be told.
    void news(ListNews what, int count, const QString& detail);

private:
    /// Beside a finished row's partial files: where its video went, until the list says so.
    static constexpr const char* kSavedRecord = "saved";

    /// What the manager keeps of a row's download while it runs.
    struct Run {
        bool gotBytes = false;
        /// Since when its downloader works on it, on the manager's clock in ms; -1 before.
        qint64 workingSince = -1;
        /// Its downloader found a plain file and left it to Korvana's own transfers.
        bool native = false;
        /// What a downloader does with the file Korvana fetched, once it is whole (the
        /// downloader's own words, JSON); empty for nothing.
        std::string finish;
        /// A downloader works on the fetched file now.
        bool finishing = false;
        /// Nothing told that the fetched file holds a picture.
        bool unlabelled = false;
        std::vector<ProgressSample> samples;  ///< for the speed of its download
    };

    DownloadItem* FindRow(std::uint64_t id);
    /// Moves the row on by the event, where it applies; false where it does not.
    bool Apply(DownloadItem& item, RowEvent event);
    void Pump();
    /// Whether a queued row may go to a downloader now.
    /// What the schedule looks at now.
    ScheduleInput ScheduleNow() const;
    void StartRow(DownloadItem& item);
    /// Hands the row to a downloader, which reads its page; a pause before each page it asks.
    void AskDownloader(DownloadItem& item, double pause);
    // A PeerTube video fetched without a downloader (peertube_seam.cpp).
    bool FetchesDirectly(const DownloadItem& item) const;
    /// Asks the row's instance for its video's record, beside the window.
    void LookUp(DownloadItem& item);
    /// Fetches the file the record names, fails the row of a video gone, or asks a downloader.
    void TakeLookup(std::uint64_t id, PeerTubeLookup lookup);
    // The engines' side (engine_seam.cpp): their news of a row, and its end.
    /// Connects the downloaders' and the transfers' news to the rows.
    void HearTransfers();
    void TakeEvent(std::uint64_t id, const TransferEvent& event);
    /// Hands a file Korvana fetched back to a downloader, which finishes it as it asked.
    void FinishFetched(DownloadItem& item, const std::string& file);
    /// Hands the media file a downloader found to Korvana's own transfers.
    void FetchMedia(DownloadItem& item, MediaRequest media);
    void Stalled(std::uint64_t id);
    /// Moves the video to its folder, noting where it goes first (kSavedRecord).
    void Finish(DownloadItem& item, const std::string& file);
    /// cause Unknown: whatever the words name (a downloader's, yt-dlp's).
    void Fail(DownloadItem& item, const std::string& reason,
              FailureCause cause = FailureCause::Unknown);
    /// The row's site refused for being asked too often: its rows wait, queued, until it may be
    /// asked again, instead of failing one after the other.
    void Park(DownloadItem& item, const std::string& reason);
    /// Looks again when the first row held back (its site left alone or paced) may start.
    void WakeForHeld();
    /// Tells the model and the desktop of the row's change, and keeps the list when asked.
    void Changed(const DownloadItem& item, bool keep = true);
    /// Writes the changes recorded so far once this pass of the event loop is over.
    void Keep();
    /// Writes them now, when there are any.
    void Flush();
    /// Hands the changes recorded so far to the writer; one write is in hand at a time.
    void Write();
    /// Takes in a write the writer has done.
    void Collect();
    void Written(const DownloadStore::Pending& pending, const DownloadStore::Saved& saved);
    /// Waits for the writer, then writes what is left and waits for that too: for the end.
    void WriteAndWait();
    /// Rows whose video was saved before the list could record it are Done.
    void AdoptSaved(std::vector<DownloadItem>& items);
    void RemovePartials(std::uint64_t id);
    void TellActivity();
    /// Notes saved videos in the archive; the user hears when that fails.
    void Archive(const std::vector<std::string>& keys);

    DownloadManagerOptions m_options;
    DownloadStore m_store;
    /// Syncs the list off this thread; it goes before the store it writes for.
    ListWriter m_writer;
    DownloadArchive m_archive;
    DownloadRows m_rows;
    DownloadListModel m_model;
    DownloaderPool m_pool;
    NativeTransfers m_native;
    /// The rows whose PeerTube record is being read; a row stopped drops its lookup.
    std::map<std::uint64_t, beside::Task> m_lookups;
    std::map<std::uint64_t, Run> m_runs;
    std::map<std::uint64_t, std::string> m_passwords;
    std::uint64_t m_nextId = 1;
    /// Finished rows whose partial folder still holds the record of where the video went,
    /// until the list has been written with them.
    std::set<std::uint64_t> m_savedUnkept;
    /// Rows changed and gone since the list was last written.
    std::set<std::uint64_t> m_changed;
    std::set<std::uint64_t> m_gone;
    /// The list is written whole at the next write (a file found damaged, set aside).
    bool m_wholeNext = false;
    /// What the write in hand records: until it is done, the manager acts on none of it.
    struct InHand {
        std::set<std::uint64_t> changed;
        std::set<std::uint64_t> gone;
        std::set<std::uint64_t> savedUnkept;
        bool wasFailing = false;
        bool whole = false;
    };
    InHand m_inHand;
    /// Changes came while a write was in hand: another follows it.
    bool m_writeAgain = false;
    QTimer m_writeSoon;
    /// Looks again whether another downloader pays, while rows wait for one.
    QTimer m_pumpLater;
    /// Downloads finished in this run and the seconds they took, for the time a video takes.
    int m_finishedRuns = 0;
    double m_finishedSeconds = 0;
    QTimer m_saveRetry;
    /// Per site: how many times in a row it refused, and when (on m_clock, ms) its next video
    /// may start.
    std::map<std::string, int> m_parks;
    std::map<std::string, qint64> m_nextStartMs;
    QTimer m_heldTimer;
    QElapsedTimer m_clock;
    bool m_warm = false;
    bool m_suspended = false;
};
