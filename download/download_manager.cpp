// SPDX-License-Identifier: MIT
#include "download/download_manager.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <unordered_set>
#include <utility>

#include "download/downloader_child.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/qt_text.h"
#include "platform/yt_dlp.h"

namespace {

// Runs the list of downloads: it keeps the rows, starts queued ones as the schedule allows, and
// puts every recorded change into the list file. A row's state moves through Apply, which asks
// StateAfter; Changed then tells the views and notes the row's id, and Keep, Write and Written
// carry the noted ids to the writer and take its outcome back. Pump is the one place that starts
// rows, so whatever adds a row, frees one or lets time pass ends by calling it. Passwords live in
// a map beside the rows, by id. Once Suspend or the destructor has set m_suspended, Pump starts
// nothing more.
long long SystemNow()
{
    return static_cast<long long>(std::time(nullptr));
}

}  // namespace

// m_store and m_pool are built from m_options, so m_options must stay declared before them in the
// class: members are initialised in the order of declaration, whatever the order written here.
DownloadManager::DownloadManager(DownloadManagerOptions options, DownloadListWords words,
                                 QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_store(m_options.listFile),
      m_writer([this] {
          // Queued, so that Collect runs from this object's own event loop and not inside the
          // writer's call. Qt drops the call if the manager is gone by then.
          QMetaObject::invokeMethod(
              this, [this] { Collect(); }, Qt::QueuedConnection);
      }),
      m_model(std::move(words), m_rows),
      m_pool(m_options.python, m_options.script, m_options.partialRoot, m_options.stallLimit)
{
    // A caller may set its own clock; everything here that compares times of day reads this one.
    if (!m_options.now) {
        m_options.now = SystemNow;
    }
    // At least one download may run, or nothing would ever start: 0 becomes 1, and 50 becomes 10.
    m_options.parallel = std::clamp(m_options.parallel, 1, 10);
    QDir().mkpath(Q(m_options.partialRoot));
    platform::MakeFolder(m_options.partialRoot, true);
    if (!m_options.listFile.empty()) {
        QDir().mkpath(Q(platform::FolderPart(m_options.listFile)));
    }
    HearTransfers();
    m_pumpLater.setSingleShot(true);
    // Half a second after the last pass of Pump that asked for it: starting a timer that already
    // runs begins its wait anew.
    m_pumpLater.setInterval(500);
    connect(&m_pumpLater, &QTimer::timeout, this, [this] { Pump(); });
    if (!m_options.parkFor) {
        m_options.parkFor = ParkSeconds;
    }
    m_heldTimer.setSingleShot(true);
    connect(&m_heldTimer, &QTimer::timeout, this, [this] { Pump(); });
    // Not single-shot: after a failed write it fires again and again until Written sees a write
    // succeed and stops it.
    m_saveRetry.setInterval(m_options.saveRetry);
    connect(&m_saveRetry, &QTimer::timeout, this, [this] { Write(); });
    // The changes of one pass of the event loop (a click on many rows, downloads ending
    // together) are one write.
    m_writeSoon.setSingleShot(true);
    // Zero lets the events already waiting be handled first, and fires then.
    m_writeSoon.setInterval(0);
    connect(&m_writeSoon, &QTimer::timeout, this, [this] { Write(); });
    m_clock.start();
}

DownloadManager::~DownloadManager()
{
    // The pool kills every downloader as it goes; nothing it says reaches the rows any more.
    m_suspended = true;
    m_pool.disconnect(this);
    m_native.disconnect(this);
    m_lookups.clear();
    // What the last pass changed goes to the disk; nobody is left to hear of it.
    blockSignals(true);
    WriteAndWait();
}

const DownloadItem* DownloadManager::Find(std::uint64_t id) const
{
    return m_rows.Find(id);
}

DownloadItem* DownloadManager::FindRow(std::uint64_t id)
{
    return m_rows.Find(id);
}

// Moves the row to the state StateAfter names, or returns false and leaves it untouched. Callers
// use the result as their test, as in GiveAccount, where the password is stored just for rows that
// took the event. It tells neither the views nor the list file: the caller follows with Changed,
// or notes the change in its own way as Load does.
bool DownloadManager::Apply(DownloadItem& item, RowEvent event)
{
    const std::optional<DownloadState> next = StateAfter(item.state, event);
    if (!next) {
        qCDebug(lcDownload, "download %llu: event %d does not apply in state %d",
                static_cast<unsigned long long>(item.id), static_cast<int>(event),
                static_cast<int>(item.state));
        return false;
    }
    item.state = *next;
    // What describes a running download ends with it; done and total stay, so that a paused row
    // still shows how far it came. The run's record goes here too, so read from m_runs whatever is
    // needed before calling Apply.
    if (item.state != DownloadState::Downloading) {
        item.converting = false;
        item.speed = 0;
        item.secondsLeft = -1;
        m_runs.erase(item.id);
    }
    return true;
}

// Reads the list, settles what the last run left open, and starts what can start. The order
// matters: the archive takes in the saved videos before old rows are dropped, finished videos are
// adopted before leftover folders are deleted, and the states are compared last, when nothing here
// changes them any more.
void DownloadManager::Load(const std::optional<GivenAccount>& account)
{
    LoadedList loaded = m_store.Load(m_options.now());
    // What starting changes is recorded; what it leaves as it was is not written again. A
    // saved path changes only with the state (a video an earlier run saved), so the states
    // tell, by id, kept in a sorted vector: a map of ten thousand rows cost a start 2 MB.
    std::vector<std::pair<std::uint64_t, DownloadState>> before;
    before.reserve(loaded.list.items.size());
    for (const DownloadItem& item : loaded.list.items) {
        before.emplace_back(item.id, item.state);
    }
    // Sorted by id for the binary search below.
    std::sort(before.begin(), before.end());
    m_archive = DownloadArchive(m_options.archiveFile);
    m_archive.Load();
    // The videos the history knows are in the archive too (the first run with an archive takes
    // them in), before the history lets any of them go.
    std::vector<std::string> saved;
    for (const DownloadItem& item : loaded.list.items) {
        if (item.state == DownloadState::Done && !m_archive.Contains(item.ArchiveKey())) {
            saved.push_back(item.ArchiveKey());
        }
    }
    Archive(saved);
    // Takes the loaded list over, so whatever is needed of it as it was has been copied by now.
    StoredList list = ListAtStart(std::move(loaded.list), m_options.now(), m_options.historyDays);
    // Brings a number out of range in the file back into it, 0 to 1 for example. Add still checks
    // that the number is free.
    m_nextId = std::clamp<std::uint64_t>(list.nextId, 1, kLargestRowId);
    // Has to come before the clean-up below: the records it reads lie in the very folders that are
    // deleted there.
    AdoptSaved(list.items);
    // Partial files of rows no longer listed are nobody's; but a list that was not read as it
    // was may have named them, and they stay.
    if (loaded.found == ListFound::Read || loaded.found == ListFound::None) {
        const QDir partials(Q(m_options.partialRoot));
        for (const QString& name : partials.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            // A folder whose name is not a number was not made for a row, and stays.
            const std::uint64_t id = name.toULongLong(&number);
            const bool listed =
                number &&
                std::any_of(list.items.begin(), list.items.end(), [id](const DownloadItem& i) {
                    return i.id == id && IsUnfinished(i.state);
                });
            // An adopted row counts as finished and so as not listed, but its folder holds the one
            // record of where its video went until the list is written: m_savedUnkept protects it.
            if (number && !listed && m_savedUnkept.count(id) == 0) {
                platform::RemoveTree(PartialFolder(id));
            }
        }
    }
    m_rows.Replace(std::move(list.items));
    switch (loaded.found) {
        case ListFound::FromOld:
            Q_EMIT news(ListNews::FromOld, 0, Q(loaded.asidePath));
            break;
        case ListFound::SetAside:
            Q_EMIT news(ListNews::SetAside, 0, Q(loaded.asidePath));
            break;
        case ListFound::Newer:
            Q_EMIT news(ListNews::Newer, 0, Q(m_options.listFile));
            break;
        case ListFound::Stuck:
            Q_EMIT news(ListNews::Stuck, 0, Q(m_options.listFile));
            break;
        case ListFound::None:
        case ListFound::Read:
            break;
    }
    if (loaded.duplicates > 0) {
        Q_EMIT news(ListNews::Duplicates, loaded.duplicates, {});
    }
    std::map<std::string, int> waiting;
    for (DownloadItem& item : m_rows) {
        // The order of the tests matters: Apply changes the row, so it may run just for rows of
        // this user.
        if (account && item.user == account->user && Apply(item, RowEvent::AccountGiven)) {
            m_passwords[item.id] = account->password;
            m_rows.Changed(item);
        }
        if (item.state == DownloadState::NeedsAccount) {
            ++waiting[item.user];
        }
    }
    // One message for each user, with the number of rows waiting: three rows of one user and one
    // of another give two messages.
    for (const auto& [user, count] : waiting) {
        Q_EMIT news(ListNews::WaitAccount, count, Q(user));
    }
    std::vector<bool> kept(before.size(), false);
    for (const DownloadItem& item : m_rows) {
        // Queued is the lowest state, so the pair sorts before any other of the same id and the
        // search lands on that id's entry whatever its state was.
        const auto was = std::lower_bound(before.begin(), before.end(),
                                          std::pair(item.id, DownloadState::Queued));
        // The file did not have this id: the row is new to it and must be written.
        if (was == before.end() || was->first != item.id) {
            m_changed.insert(item.id);
            continue;
        }
        kept[static_cast<std::size_t>(was - before.begin())] = true;
        if (was->second != item.state) {
            m_changed.insert(item.id);
        }
    }
    // Ids that were read but are no longer among the rows, as those ListAtStart let go: the file
    // has to forget them. If 3, 5 and 8 were read and 3 and 8 remain, 5 goes into m_gone.
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!kept[i]) {
            m_gone.insert(before[i].first);
        }
    }
    // Stays set until a whole write succeeds, so one that fails is tried again as a whole.
    m_wholeNext = loaded.rewrite;
    if (m_wholeNext) {
        Write();
    } else {
        // Costs nothing when the start changed nothing: Write returns before it touches the disk.
        Keep();
    }
    Pump();
}

// Turns rows whose video an earlier run saved, without getting it into the list, into finished
// ones. The row's folder then holds a record with the path of the saved file; it is believed when
// that file exists with at least one byte and no scratch file is left in the folder. Otherwise the
// row stays as it is and is fetched as usual.
void DownloadManager::AdoptSaved(std::vector<DownloadItem>& items)
{
    for (DownloadItem& item : items) {
        // Asked before the disk is, so rows the event does not apply to cost no file access.
        if (!StateAfter(item.state, RowEvent::FoundSaved)) {
            continue;
        }
        const std::string record = PartialFolder(item.id) + kSavedRecord;
        const std::string path = platform::ReadFileTail(record, std::size_t{64} * 1024);
        // A scratch file still there was never moved: the record only named where it would go.
        const auto unmoved = [&] {
            for (const std::string& ext : ScratchExtensions(item.format)) {
                if (platform::PathExists(PartialFolder(item.id) + "download." + ext)) {
                    return true;
                }
            }
            return false;
        };
        if (path.empty() || platform::FileSize(path) < 1 || unmoved()) {
            continue;
        }
        // The last run saved this video but could not write the list: it is not fetched again.
        Apply(item, RowEvent::FoundSaved);
        Archive({item.ArchiveKey()});
        item.savedPath = path;
        item.reason.clear();
        item.finishedAt = m_options.now();
        // The counter may have stopped short of the end: at 90 of 100 bytes it becomes 100 of 100.
        if (item.total > 0) {
            item.done = item.total;
        }
        // Keeps the folder with the record until a write has the row in the list; Write then hands
        // the folder to the writer to remove.
        m_savedUnkept.insert(item.id);
    }
}

// The generic location carries no application name, so the program's own folder is added here.
std::string DownloadListFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
           "/korvana/downloads.json";
}

// Gathers the manager's options from the user's settings. With no workspace the script path stays
// empty and scriptCheck returns the reason, so a row that is to start fails with words the user
// can read.
DownloadManagerOptions ListOptionsFor(const Settings& settings, const std::string& workspace,
                                      const PayloadCheck& check)
{
    DownloadManagerOptions options;
    options.python = settings.python;
    options.script = workspace.empty() ? std::string() : workspace + "download.py";
    // Holds copies, as it is called long after this function's arguments are gone: Pump asks it
    // before each start. An empty answer means that the script may be used.
    options.scriptCheck = [workspace, check]() -> std::string {
        if (workspace.empty()) {
            return "no private folder could be made in " + platform::TempFolder();
        }
        return check ? check("download.py") : std::string();
    };
    options.cookies = settings.cookies;
    options.partialRoot =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString() +
        "/korvana/partial/";
    options.listFile = DownloadListFile();
    // Beside the list file, not under the cache folder where the partial files are.
    options.keptFolder = platform::FolderPart(options.listFile) + "kept/";
    options.archiveFile = ArchiveFileFor(settings);
    options.parallel = settings.downloads.parallel;
    options.historyDays = settings.historyDays;
    return options;
}

std::string ArchiveFileFor(const Settings& settings)
{
    return settings.archive.empty() ? platform::FolderPart(DownloadListFile()) + "archive.txt"
                                    : settings.archive;
}

// Fills a row from a search result and what the user chose. The id is left for Add to give.
NewDownload NewDownloadOf(const std::string& title, const std::string& videoId,
                          const std::string& url, const DownloadAsked& asked)
{
    NewDownload download;
    DownloadItem& item = download.item;
    item.title = title;
    item.source = asked.source;
    item.extractor = asked.extractor;
    item.videoId = videoId;
    item.url = url;
    // Joined without a separator, so the folder must end in one.
    item.target = asked.folder + TargetStem(title);
    item.format = asked.format;
    // The limit is for MPEG-4 alone: 720 chosen with another format becomes 0, which is any.
    item.maxResolution = asked.format == DownloadFormat::Mp4 ? asked.maxResolution : 0;
    item.login = asked.login;
    if (asked.login) {
        item.user = asked.user;
        // Beside the item and not in it, as the item is what gets written to the list file.
        download.password = asked.password;
    }
    return download;
}

// Parts the downloads into new ones (first) and those the archive knows (second), each in the
// order given. It asks the archive alone: the same new video given twice is twice in the first
// part.
std::pair<std::vector<NewDownload>, std::vector<NewDownload>> DownloadManager::ByDownloadedBefore(
    std::vector<NewDownload> downloads) const
{
    std::pair<std::vector<NewDownload>, std::vector<NewDownload>> split;
    for (NewDownload& download : downloads) {
        const bool before = DownloadedBefore(download.item.ArchiveKey());
        (before ? split.second : split.first).push_back(std::move(download));
    }
    return split;
}

// Until this is called Pump keeps no downloaders ready ahead of need, and the schedule is told so
// through its input.
void DownloadManager::Warm()
{
    m_warm = true;
    if (m_options.nativeTransfers) {
        m_native.Warm();
    }
    Pump();
}

// Gives each download an id, queues it and appends them all at once. The rows are in m_rows before
// Pump runs, since the schedule looks there for what to start.
void DownloadManager::Add(std::vector<NewDownload> downloads)
{
    std::vector<DownloadItem> added;
    added.reserve(downloads.size());
    std::unordered_set<std::uint64_t> addedIds;
    for (NewDownload& download : downloads) {
        // Row numbers wrap round to 1 at the largest. With 7 next, a row 7 in the list and a
        // folder 8 on the disk, the new row gets 9. The ids of this batch are checked on their
        // own, because its rows are not in m_rows yet.
        DownloadItem item = Bounded(std::move(download.item));
        // A number no row and no partial folder has: two rows must never share one folder.
        while (m_nextId >= kLargestRowId || m_rows.Has(m_nextId) || addedIds.count(m_nextId) ||
               platform::PathExists(PartialFolder(m_nextId))) {
            m_nextId = m_nextId >= kLargestRowId ? 1 : m_nextId + 1;
        }
        item.id = m_nextId++;
        addedIds.insert(item.id);
        item.state = DownloadState::Queued;
        if (item.login) {
            m_passwords[item.id] = std::move(download.password);
        }
        m_changed.insert(item.id);
        added.push_back(std::move(item));
    }
    // One change for the views however many are added: a batch of hundreds is one insert.
    m_rows.Append(std::move(added));
    Keep();
    Pump();
}

// Applies the action to each row it fits and returns how many took it; unknown ids and rows in the
// wrong state are passed over. Removed rows stay in m_rows until the loop is over, so the pointers
// it uses hold.
int DownloadManager::Act(RowAction action, const std::vector<std::uint64_t>& ids,
                         const std::optional<GivenAccount>& account)
{
    int taken = 0;
    std::vector<std::uint64_t> removed;
    std::unordered_set<std::uint64_t> removing;
    for (const std::uint64_t id : ids) {
        DownloadItem* row = FindRow(id);
        // Open and Show in folder change nothing in the list and are not counted. An id given
        // twice for Remove is taken once, though its row is still there the second time.
        if (row == nullptr || !StateAfter(row->state, action) || action == RowAction::Open ||
            action == RowAction::ShowInFolder || removing.count(id) != 0) {
            continue;
        }
        ++taken;
        // Whatever writes the row's files is told to stop before its folder is removed or the row
        // may start again.
        m_pool.Stop(id);
        m_native.Stop(id);
        m_lookups.erase(id);
        if (action == RowAction::Remove) {
            if (IsUnfinished(row->state) || row->state == DownloadState::Cancelled) {
                RemovePartials(id);
            }
            m_passwords.erase(id);
            m_runs.erase(id);
            // A removed row must not be in both sets: m_gone tells the store to forget it, and
            // there is nothing left of it to write.
            m_changed.erase(id);
            m_gone.insert(id);
            removed.push_back(id);
            removing.insert(id);
            continue;
        }
        DownloadItem& item = *row;
        Apply(item, EventOf(action));
        if (action == RowAction::Cancel) {
            RemovePartials(id);
            // The partial files are gone, so the count starts from nothing; the total is still
            // true of the video.
            item.done = 0;
            m_passwords.erase(id);
        }
        if (action == RowAction::Retry) {
            // A retry the user asks for starts with a clean record: the old reason goes and stalls
            // are counted anew.
            item.reason.clear();
            item.stallRestarts = 0;
        }
        if (account && (action == RowAction::Retry || action == RowAction::Resume)) {
            // The account the user gives now: a row that failed for want of it goes with it.
            item.login = true;
            item.user = CutText(account->user, kMaxUserChars);
            m_passwords[id] = account->password;
        }
        // Passwords do not outlive a run, so a row resumed after a restart may need one that is
        // not there. It then waits for the account instead of starting; where the event does not
        // apply, as StateAfter decides, Apply leaves the row alone.
        if (item.login && m_passwords.count(id) == 0) {
            Apply(item, RowEvent::AccountMissing);
        }
        Changed(item);
    }
    // All at once: Remove finished on a long history is one change, not one a row.
    m_rows.Remove(removed);
    if (taken > 0) {
        Keep();
        Pump();
    }
    return taken;
}

// Hands the password to the rows waiting for this user and returns how many there were. With 0
// nothing is written and nothing started.
int DownloadManager::GiveAccount(const std::string& user, const std::string& password)
{
    int given = 0;
    for (DownloadItem& item : m_rows) {
        if (item.user == user && Apply(item, RowEvent::AccountGiven)) {
            m_passwords[item.id] = password;
            Changed(item);
            ++given;
        }
    }
    if (given > 0) {
        Keep();
        Pump();
    }
    return given;
}

// Stops all work for the end of the program, leaving the rows so that they go on next time.
// m_suspended is set first, because a Pump called while the downloaders stop would start new ones.
void DownloadManager::Suspend()
{
    m_suspended = true;
    m_warm = false;
    // The states change before the downloads are stopped, so the list already says suspended when
    // their ends are noticed.
    for (DownloadItem& item : m_rows) {
        if (Apply(item, RowEvent::Suspended)) {
            Changed(item);
        }
    }
    m_pool.StopAll();
    m_lookups.clear();
    for (const DownloadItem& item : m_rows) {
        m_native.Stop(item.id);
    }
    // Korvana is about to end: what the list now says is on the disk before the window goes.
    WriteAndWait();
    TellActivity();
}

int DownloadManager::Running() const
{
    return static_cast<int>(std::count_if(
        m_rows.begin(), m_rows.end(),
        [](const DownloadItem& item) { return item.state == DownloadState::Downloading; }));
}

// Rows that wait for a password count here; Queued below leaves them out.
int DownloadManager::Waiting() const
{
    return static_cast<int>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const DownloadItem& item) {
            return item.state == DownloadState::Queued || item.state == DownloadState::NeedsAccount;
        }));
}

int DownloadManager::Queued() const
{
    return static_cast<int>(std::count_if(
        m_rows.begin(), m_rows.end(),
        [](const DownloadItem& item) { return item.state == DownloadState::Queued; }));
}

bool DownloadManager::DownloadedBefore(const std::string& archiveKey) const
{
    // Every video the history has saved is in the archive too: one look in a set, however
    // long the history (it is asked for every row drawn).
    return m_archive.Contains(archiveKey);
}

void DownloadManager::Archive(const std::vector<std::string>& keys)
{
    int error = 0;
    if (!m_archive.Add(keys, error)) {
        Q_EMIT news(ListNews::ArchiveFailed, static_cast<int>(keys.size()),
                    Q(m_archive.Path() + " (" + std::strerror(error) + ")"));
    }
}

// Goes from the newest row back, so of two finished rows with the same video the later one
// answers. Empty when no finished row has it, which can be so for a video the archive still knows.
std::string DownloadManager::SavedPathOf(const std::string& archiveKey) const
{
    for (auto it = m_rows.All().rbegin(); it != m_rows.All().rend(); ++it) {
        if (it->state == DownloadState::Done && it->ArchiveKey() == archiveKey) {
            return it->savedPath;
        }
    }
    return {};
}

// The folder's name is the bare id, row 12 giving "12/" under the root, and Load reads the number
// back from it. The root has to end in a slash.
std::string DownloadManager::PartialFolder(std::uint64_t id) const
{
    return m_options.partialRoot + std::to_string(id) + "/";
}

std::vector<qint64> DownloadManager::DownloaderPids() const
{
    return m_pool.Pids();
}

// True also while a stopped downloader is still on its way out, as it may write until it has gone.
bool DownloadManager::Writing(std::uint64_t id) const
{
    return m_pool.Busy(id) || m_pool.Stopping(id) || m_native.Has(id);
}

// Asks the schedule what to start, starts it, and asks again if a start failed, since that leaves
// a place for another row. It may be called at any time and does nothing new when nothing can
// start.
void DownloadManager::Pump()
{
    if (m_suspended) {
        return;
    }
    // What starts is the schedule's to say; a row that cannot start after all (its downloader
    // script damaged, its cookies missing) fails, and the schedule is asked again.
    int ahead = 0;
    for (bool again = true; again;) {
        again = false;
        const ScheduleStep step = PlanStarts(ScheduleNow());
        ahead = step.ahead;
        for (const std::uint64_t id : step.start) {
            DownloadItem* item = FindRow(id);
            if (item == nullptr) {
                continue;
            }
            if (m_options.scriptCheck) {
                // Checked for each start and not once a run, so a script damaged in between is
                // noticed.
                const std::string problem = m_options.scriptCheck();
                if (!problem.empty()) {
                    Fail(*item, problem);
                    again = true;
                    continue;
                }
            }
            StartRow(*item);
            again = again || item->state != DownloadState::Downloading;
        }
        // Just on a pass where every start worked: after a failure the plan is out of date and its
        // advice on spares and timing with it.
        if (!again && step.spare) {
            m_pool.StartSpare();
        }
        if (!again && step.later) {
            m_pumpLater.start();  // the downloads running may prove slower than they look now
        }
    }
    if (m_warm) {
        m_pool.KeepReady(ahead);
    }
    WakeForHeld();
    TellActivity();
}

// Sets the timer for the moment the first held row may start. A row can be held by its notBefore
// and by its site's pace, and the longer holds it; among the rows the shortest wait counts. With
// one row held for 60 s and another for 3 s, the timer runs 3050 ms.
void DownloadManager::WakeForHeld()
{
    const long long now = m_options.now();
    const qint64 nowMs = m_clock.elapsed();
    qint64 wait = -1;
    for (const DownloadItem& item : m_rows) {
        if (item.state != DownloadState::Queued) {
            continue;
        }
        qint64 held = 0;
        // notBefore is in seconds since the epoch, while the pace below is in milliseconds of the
        // steady clock: both become a wait in milliseconds before they are compared.
        if (item.notBefore > now) {
            held = (item.notBefore - now) * 1000;
        }
        const auto next = m_nextStartMs.find(SiteOf(item.extractor, item.url));
        if (next != m_nextStartMs.end() && next->second > nowMs) {
            held = std::max(held, next->second - nowMs);
        }
        if (held > 0 && (wait < 0 || held < wait)) {
            wait = held;
        }
    }
    if (wait >= 0) {
        // The extra 50 ms put the wake-up past the moment waited for. A day at most keeps the
        // value well within an int; a longer wait is simply worked out again when Pump runs then.
        m_heldTimer.start(static_cast<int>(std::min<qint64>(wait + 50, 24LL * 3600 * 1000)));
    }
}

// Puts a row whose site refused back in the queue, and holds all queued rows of that site with it,
// so the next one does not ask at once. Rows of the site that are running go on.
void DownloadManager::Park(DownloadItem& item, const std::string& reason)
{
    const std::string site = SiteOf(item.extractor, item.url);
    // parkFor is told how many times this site has refused, counting this one: 1 the first time, 2
    // the next.
    const long long until = m_options.now() + m_options.parkFor(site, ++m_parks[site]);
    item.reason = CutText(reason, kMaxReasonChars);
    item.cause = FailureCause::RateLimited;
    // Comes before the loop, which looks for queued rows: this one is then held and counted like
    // the others.
    Apply(item, RowEvent::RateLimited);
    int parked = 0;
    for (DownloadItem& row : m_rows) {
        if (row.state == DownloadState::Queued && SiteOf(row.extractor, row.url) == site) {
            // A row already held for longer keeps its later time.
            row.notBefore = std::max(row.notBefore, until);
            ++parked;
            Changed(row);
        }
    }
    qCDebug(lcDownload, "site %s refused for asking too often: %d rows wait %lld s", site.c_str(),
            parked, until - m_options.now());
    Q_EMIT news(ListNews::Parked, parked,
                QDateTime::fromSecsSinceEpoch(until).toString(QStringLiteral("HH:mm")));
}

// Collects what PlanStarts decides from: the rows, the runs and the pool as they are at this
// moment. It changes nothing.
ScheduleInput DownloadManager::ScheduleNow() const
{
    ScheduleInput input;
    input.parallel = m_options.parallel;
    input.running = Running();
    // The average of the finished runs, raised by the loop below to the longest that is running:
    // three runs of 90 s together give 30, and one at work for 45 s makes it 45. Transfers made
    // here without a downloader do not raise it.
    input.secondsPerVideo = m_finishedRuns > 0 ? m_finishedSeconds / m_finishedRuns : 0.0;
    for (const auto& [id, run] : m_runs) {
        input.fetchedHere += run.native ? 1 : 0;
        if (run.workingSince >= 0 && !run.native) {
            input.secondsPerVideo =
                std::max(input.secondsPerVideo,
                         static_cast<double>(m_clock.elapsed() - run.workingSince) / 1000.0);
        }
    }
    const long long now = m_options.now();
    const qint64 nowMs = m_clock.elapsed();
    for (const DownloadItem& item : m_rows) {
        if (item.state != DownloadState::Queued) {
            continue;
        }
        // Counted before the tests below, so rows that are held still show as queued though they
        // are not startable.
        ++input.queued;
        // A row starts again only once what wrote its files has gone: two writers would
        // spoil one file. A site that refused is left alone, and a paced one waits its turn.
        if (m_pool.Stopping(item.id) || m_native.Has(item.id) || item.notBefore > now) {
            continue;
        }
        const auto next = m_nextStartMs.find(SiteOf(item.extractor, item.url));
        if (next == m_nextStartMs.end() || next->second <= nowMs) {
            input.startable.push_back(item.id);
            if (FetchesDirectly(item)) {
                input.ownFetch.push_back(item.id);
            }
        }
    }
    // Put in the order of ids, while startable stays in the order of the list.
    std::sort(input.ownFetch.begin(), input.ownFetch.end());
    input.seats = m_pool.Seats();
    input.cores = m_pool.Cores();
    input.startSeconds = m_pool.StartSeconds();
    input.warm = m_warm;
    return input;
}

// Starts one queued row, either by looking its page up here or through a downloader. It must be
// called while the row is still queued, as the counts below rely on that.
void DownloadManager::StartRow(DownloadItem& item)
{
    const std::string site = SiteOf(item.extractor, item.url);
    int queued = 0;
    for (const DownloadItem& row : m_rows) {
        // The row itself is among those counted, so one less is the number waiting behind it: 5
        // queued rows of the site give 4.
        queued += row.state == DownloadState::Queued && SiteOf(row.extractor, row.url) == site;
    }
    const double pace = PaceSeconds(site, queued - 1, QRandomGenerator::global()->generateDouble());
    if (pace > 0) {
        // Holds back the site's other rows, not this one: a pace of 2.5 s lets the next start 2500
        // ms from now. Pump sets the timer for it through WakeForHeld.
        m_nextStartMs[site] = m_clock.elapsed() + static_cast<qint64>(pace * 1000);
    }
    const double pause = RequestPauseSeconds(site, queued - 1);
    item.notBefore = 0;
    platform::MakeFolder(PartialFolder(item.id), true);
    if (FetchesDirectly(item)) {
        LookUp(item);
        return;
    }
    AskDownloader(item, pause);
}

// Puts the row's wishes into one JSON request and gives it to the pool. Keys that do not apply are
// left out: no resolution means any, and no account means no login. A row that was looked up first
// comes here already running.
void DownloadManager::AskDownloader(DownloadItem& item, double pause)
{
    const std::string folder = PartialFolder(item.id);
    QJsonObject request;
    request[QStringLiteral("url")] = Q(item.url);
    request[QStringLiteral("output")] = Q(folder + "download." + ExtensionOf(item.format));
    request[QStringLiteral("best")] = item.format == DownloadFormat::Mp4;
    if (IsAudio(item.format)) {
        request[QStringLiteral("audio")] =
            item.format == DownloadFormat::Mp3 ? QStringLiteral("mp3") : QStringLiteral("original");
    }
    if (item.format == DownloadFormat::Mp4 && item.maxResolution > 0) {
        request[QStringLiteral("res")] = item.maxResolution;
    }
    request[QStringLiteral("extractor")] = Q(item.extractor);
    // The sound is taken out of what the downloader fetches: it fetches it too.
    request[QStringLiteral("native")] = m_options.nativeTransfers && !IsAudio(item.format);
    const MediaExtras extras = m_options.extras ? m_options.extras() : MediaExtras{};
    if (!extras.subtitleLanguages.empty() && !IsAudio(item.format)) {
        QJsonArray languages;
        for (const std::string& language : extras.subtitleLanguages) {
            languages.append(Q(language));
        }
        request[QStringLiteral("subtitles")] = languages;
        request[QStringLiteral("auto_subtitles")] = extras.automaticSubtitles;
        request[QStringLiteral("subtitles_beside")] = extras.subtitlesBeside;
    }
    // A Flash video holds no title, chapters or cover.
    request[QStringLiteral("embed")] = extras.embedMetadata && item.format != DownloadFormat::Flv;
    if (pause > 0) {
        request[QStringLiteral("sleep_requests")] = pause;
    }
    if (item.login) {
        request[QStringLiteral("user")] = Q(item.user);
        request[QStringLiteral("password")] = Q(m_passwords[item.id]);
    }
    // Prepared before the row is marked as running: if the cookies cannot be had, the row fails
    // and no downloader is asked.
    const CookieOptions cookies = PrepareCookies(m_options.cookies, folder);
    if (!cookies.problem.empty()) {
        Fail(item, cookies.problem);
        return;
    }
    // The arguments come as pairs of option and value; the bound leaves out an option at the end
    // that has no value.
    for (std::size_t i = 0; i + 1 < cookies.arguments.size(); i += 2) {
        if (cookies.arguments[i] == "--cookies") {
            request[QStringLiteral("cookies")] = Q(cookies.arguments[i + 1]);
        } else if (cookies.arguments[i] == "--cookies-from-browser") {
            request[QStringLiteral("browser")] = Q(cookies.arguments[i + 1]);
        }
    }
    if (item.state != DownloadState::Downloading) {
        Apply(item, RowEvent::Started);
    }
    // A fresh record, so nothing of an earlier run of this row, such as its working time, counts
    // for the new one.
    m_runs[item.id] = Run{};
    // Compact JSON has no line breaks of its own, so the one added here marks the end of the
    // request.
    m_pool.Start(item.id, QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    Changed(item);
}

// Tells the views and the activity line of a changed row. With keep false nothing is noted for the
// list file, for changes not worth a write.
void DownloadManager::Changed(const DownloadItem& item, bool keep)
{
    m_rows.Changed(item);
    if (keep) {
        m_changed.insert(item.id);
        Keep();
    }
    TellActivity();
}

// A timer already running is left alone: begun anew with each change, it could be put off as long
// as changes keep coming.
void DownloadManager::Keep()
{
    if (!m_writeSoon.isActive()) {
        m_writeSoon.start();
    }
}

// Writes at once what would otherwise wait for the timer, and does nothing when no change is
// pending.
void DownloadManager::Flush()
{
    if (m_writeSoon.isActive() || !m_changed.empty() || !m_gone.empty()) {
        Write();
    }
}

// Hands the pending changes to the writer and returns without waiting; Written hears how it went.
// One write runs at a time.
void DownloadManager::Write()
{
    m_writeSoon.stop();
    if (m_options.listFile.empty() || m_store.ReadOnly()) {
        return;
    }
    // The changes stay in their sets, and Written sets the timer again once the running write is
    // done.
    if (m_writer.Busy()) {
        m_writeAgain = true;
        return;
    }
    // A store that failed last time is tried again even if nothing changed since.
    if (m_changed.empty() && m_gone.empty() && !m_wholeNext && !m_store.Failing()) {
        return;
    }
    // The sets are emptied as they are handed over, so changes made during the write gather for
    // the next one. m_savedUnkept is copied instead, because the folders must stay protected until
    // the write has succeeded.
    m_inHand = InHand{std::exchange(m_changed, {}), std::exchange(m_gone, {}), m_savedUnkept,
                      m_store.Failing(), m_wholeNext};
    // A finished row's folder keeps only the record of where its video went: once the list
    // has it, the writer takes the folder away too (a Done row never writes there again).
    std::vector<std::string> folders;
    folders.reserve(m_inHand.savedUnkept.size());
    for (const std::uint64_t id : m_inHand.savedUnkept) {
        folders.push_back(PartialFolder(id));
    }
    m_writer.Start(
        m_store,
        m_store.Plan(m_nextId, m_rows.All(), m_inHand.changed, m_inHand.gone, m_inHand.whole),
        std::move(folders));
}

void DownloadManager::Collect()
{
    // Nothing is there when WriteAndWait has already taken the result that this queued call was
    // for.
    if (auto done = m_writer.Take()) {
        Written(done->first, done->second);
    }
}

// Settles a finished write. On success the rows it dropped leave the list and the folders it
// removed are forgotten; on failure its ids go back into the pending sets and the retry timer
// runs.
void DownloadManager::Written(const DownloadStore::Pending& pending,
                              const DownloadStore::Saved& saved)
{
    m_store.Done(pending, saved);
    InHand hand = std::exchange(m_inHand, {});
    if (std::exchange(m_writeAgain, false)) {
        Keep();
    }
    if (!saved.written) {
        // What the write held is still to be written, but for rows gone since.
        for (const std::uint64_t id : hand.changed) {
            // A row removed while the write ran is in m_gone, and must not come back as changed.
            if (m_gone.count(id) == 0) {
                m_changed.insert(id);
            }
        }
        m_gone.insert(hand.gone.begin(), hand.gone.end());
        // Told once, at the first failure: the tries that follow stay silent until one succeeds
        // and SavedAgain is sent.
        if (!hand.wasFailing) {
            Q_EMIT news(ListNews::SaveFailed, 0,
                        QString::fromLocal8Bit(std::strerror(saved.error)));
        }
        if (!m_saveRetry.isActive()) {
            m_saveRetry.start();
        }
        return;
    }
    m_saveRetry.stop();
    if (hand.whole) {
        m_wholeNext = false;
    }
    // The file no longer has these rows, so a change noted for one during the write must not bring
    // it back.
    for (const std::uint64_t id : saved.dropped) {
        m_changed.erase(id);
    }
    m_rows.Remove(saved.dropped);
    if (!saved.dropped.empty()) {
        Q_EMIT news(ListNews::Dropped, static_cast<int>(saved.dropped.size()), {});
    }
    // The writer has taken their folders away.
    for (const std::uint64_t id : hand.savedUnkept) {
        m_savedUnkept.erase(id);
    }
    if (hand.wasFailing) {
        Q_EMIT news(ListNews::SavedAgain, 0, {});
    }
}

// Blocks until the pending changes have been tried on the disk. A write under way is finished
// first, since Write would otherwise just note that another is wanted. If the last one fails it
// returns all the same, with the changes pending again.
void DownloadManager::WriteAndWait()
{
    if (m_writer.Busy()) {
        const auto [pending, saved] = m_writer.Wait();
        Written(pending, saved);
    }
    Flush();
    if (m_writer.Busy()) {
        const auto [pending, saved] = m_writer.Wait();
        Written(pending, saved);
    }
}

void DownloadManager::RemovePartials(std::uint64_t id)
{
    platform::RemoveTree(PartialFolder(id));
}

// Reports how many downloads run and how far the running and queued ones are together, by bytes.
// Rows of unknown size are left out: 30 of 100 bytes and 0 of 300 give 0.075, and with no size
// known the share is 0. It goes through all rows at each call.
void DownloadManager::TellActivity()
{
    long long done = 0;
    long long total = 0;
    int running = 0;
    for (const DownloadItem& item : m_rows) {
        if (item.state == DownloadState::Downloading) {
            ++running;
        }
        if ((item.state == DownloadState::Downloading || item.state == DownloadState::Queued) &&
            item.total > 0) {
            // The size may be an estimate that the bytes overtake; capped, one row cannot lift the
            // share above 1.
            done += std::min(item.done, item.total);
            total += item.total;
        }
    }
    Q_EMIT activity(running,
                    total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0);
}
