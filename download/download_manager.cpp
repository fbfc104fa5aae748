// SPDX-License-Identifier: MIT
#include "download/download_manager.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstring>
#include <ctime>

#include "download/completion.h"
#include "download/downloader_child.h"
#include "platform/child_process.h"
#include "platform/exit_cleanup.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/yt_dlp.h"

namespace {

/// A downloader's line longer than this is none of its events: it is dropped.
constexpr int kLongestEvent = 64 * 1024;
/// How long a stopped downloader has to write out its partial file before it is killed.
constexpr std::chrono::milliseconds kStopGrace{2000};
/// How long a downloader may take to import yt-dlp before its silence counts as a stall.
constexpr std::chrono::milliseconds kLongestStart{120000};
/// Of a downloader's error output, the tail kept for a failure's reason.
constexpr int kErrorTail = 8 * 1024;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

long long SystemNow()
{
    return static_cast<long long>(std::time(nullptr));
}

}  // namespace

DownloadManager::DownloadManager(DownloadManagerOptions options, DownloadListWords words,
                                 QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_store(m_options.listFile),
      m_model(std::move(words))
{
    if (!m_options.now) {
        m_options.now = SystemNow;
    }
    m_options.parallel = std::clamp(m_options.parallel, 1, 10);
    QDir().mkpath(Q(m_options.partialRoot));
    chmod(m_options.partialRoot.c_str(), 0700);
    if (!m_options.listFile.empty()) {
        QDir().mkpath(Q(platform::FolderPart(m_options.listFile)));
    }
    const auto tick = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(1000),
                                                          m_options.stallLimit / 4);
    m_stallTimer.setInterval(
        std::max<std::chrono::milliseconds>(tick, std::chrono::milliseconds(50)));
    connect(&m_stallTimer, &QTimer::timeout, this, [this] { CheckStalls(); });
    m_saveRetry.setInterval(m_options.saveRetry);
    connect(&m_saveRetry, &QTimer::timeout, this, [this] { Keep(); });
    m_clock.start();
}

DownloadManager::~DownloadManager()
{
    m_suspended = true;
    // Every downloader, also one still writing out what it holds after a stop.
    for (QProcess* process : findChildren<QProcess*>()) {
        process->disconnect(this);
        const qint64 pid = process->processId();
        if (pid > 0 && process->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(-pid), SIGKILL);
            exit_cleanup::ForgetChildGroup(static_cast<int>(pid));
            // Killed, it goes at once; reaped here so that nothing is left behind.
            process->waitForFinished(1000);
        }
    }
}

void DownloadManager::Load()
{
    LoadedList loaded = m_store.Load(m_options.now());
    StoredList list = ListAtStart(std::move(loaded.list), m_options.now(), m_options.historyDays);
    m_nextId = std::clamp<std::uint64_t>(list.nextId, 1, kLargestRowId);
    AdoptSaved(list.items);
    // Partial files of rows no longer listed are nobody's; but a list that was not read as it
    // was may have named them, and they stay.
    if (loaded.found == ListFound::Read || loaded.found == ListFound::None) {
        const QDir partials(Q(m_options.partialRoot));
        for (const QString& name : partials.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const std::uint64_t id = name.toULongLong(&number);
            const bool listed =
                number &&
                std::any_of(list.items.begin(), list.items.end(), [id](const DownloadItem& i) {
                    return i.id == id && IsUnfinished(i.state);
                });
            if (number && !listed && m_savedUnkept.count(id) == 0) {
                platform::RemoveTree(PartialFolder(id));
            }
        }
    }
    m_model.Replace(std::move(list.items));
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
        case ListFound::None:
        case ListFound::Read:
            break;
    }
    if (loaded.duplicates > 0) {
        Q_EMIT news(ListNews::Duplicates, loaded.duplicates, {});
    }
    std::map<std::string, int> waiting;
    for (const DownloadItem& item : m_model.Items()) {
        if (item.state == DownloadState::NeedsAccount) {
            ++waiting[item.user];
        }
    }
    for (const auto& [user, count] : waiting) {
        Q_EMIT news(ListNews::WaitAccount, count, Q(user));
    }
    Keep();
    Pump();
}

namespace {

/// Beside a finished row's partial files: where its video went, until the list says so.
constexpr const char* kSavedRecord = "saved";

}  // namespace

void DownloadManager::AdoptSaved(std::vector<DownloadItem>& items)
{
    for (DownloadItem& item : items) {
        if (item.state == DownloadState::Done || item.state == DownloadState::Cancelled) {
            continue;
        }
        const std::string record = PartialFolder(item.id) + kSavedRecord;
        const std::string path = platform::ReadFileTail(record, 64 * 1024);
        if (path.empty() || platform::FileSize(path) < 1) {
            continue;
        }
        // The last run saved this video but could not write the list: it is not fetched again.
        item.state = DownloadState::Done;
        item.savedPath = path;
        item.reason.clear();
        item.finishedAt = m_options.now();
        if (item.total > 0) {
            item.done = item.total;
        }
        m_savedUnkept.insert(item.id);
    }
}

void DownloadManager::Warm()
{
    m_warm = true;
    Pump();
}

void DownloadManager::Add(std::vector<NewDownload> downloads)
{
    for (NewDownload& download : downloads) {
        DownloadItem item = Bounded(std::move(download.item));
        // A number no row and no partial folder has: two rows must never share one folder.
        while (m_nextId >= kLargestRowId || m_model.Find(m_nextId) != nullptr ||
               platform::PathExists(PartialFolder(m_nextId))) {
            m_nextId = m_nextId >= kLargestRowId ? 1 : m_nextId + 1;
        }
        item.id = m_nextId++;
        item.state = DownloadState::Queued;
        if (item.login) {
            m_passwords[item.id] = std::move(download.password);
        }
        m_model.Append(std::move(item));
    }
    Keep();
    Pump();
}

int DownloadManager::Act(RowAction action, const std::vector<std::uint64_t>& ids,
                         const std::optional<GivenAccount>& account)
{
    int taken = 0;
    for (const std::uint64_t id : ids) {
        const DownloadItem* found = m_model.Find(id);
        if (found == nullptr) {
            continue;
        }
        DownloadItem item = *found;
        const auto next = StateAfter(item.state, action);
        if (!next || action == RowAction::Open || action == RowAction::ShowInFolder) {
            continue;
        }
        ++taken;
        if (Slot* slot = SlotOf(id)) {
            Kill(*slot);
        }
        if (action == RowAction::Remove) {
            if (IsUnfinished(item.state) || item.state == DownloadState::Cancelled) {
                RemovePartials(id);
            }
            m_passwords.erase(id);
            m_model.Remove(id);
            continue;
        }
        item.state = *next;
        item.speed = 0;
        item.secondsLeft = -1;
        if (action == RowAction::Cancel) {
            RemovePartials(id);
            item.done = 0;
            m_passwords.erase(id);
        }
        if (action == RowAction::Retry) {
            item.reason.clear();
            item.stallRestarts = 0;
        }
        if (account && (action == RowAction::Retry || action == RowAction::Resume)) {
            // The account the user gives now: a row that failed for want of it goes with it.
            item.login = true;
            item.user = CutText(account->user, kMaxUserChars);
            m_passwords[id] = account->password;
        }
        if (item.state == DownloadState::Queued && item.login && !m_passwords.count(id)) {
            item.state = DownloadState::NeedsAccount;
        }
        Changed(item, false);
    }
    if (taken > 0) {
        Keep();
        Pump();
    }
    return taken;
}

int DownloadManager::GiveAccount(const std::string& user, const std::string& password)
{
    int given = 0;
    for (DownloadItem item : m_model.Items()) {
        if (item.state == DownloadState::NeedsAccount && item.user == user) {
            m_passwords[item.id] = password;
            item.state = DownloadState::Queued;
            Changed(item, false);
            ++given;
        }
    }
    if (given > 0) {
        Keep();
        Pump();
    }
    return given;
}

void DownloadManager::Suspend()
{
    m_suspended = true;
    m_warm = false;
    for (const auto& slot : m_slots) {
        if (slot->item != 0) {
            if (const DownloadItem* found = m_model.Find(slot->item)) {
                DownloadItem item = *found;
                item.state = DownloadState::Queued;
                m_model.Update(item);
            }
        }
    }
    while (!m_slots.empty()) {
        Kill(*m_slots.front());
    }
    Keep();
    TellActivity();
}

int DownloadManager::Running() const
{
    return static_cast<int>(std::count_if(
        m_model.Items().begin(), m_model.Items().end(),
        [](const DownloadItem& item) { return item.state == DownloadState::Downloading; }));
}

int DownloadManager::Waiting() const
{
    return static_cast<int>(
        std::count_if(m_model.Items().begin(), m_model.Items().end(), [](const DownloadItem& item) {
            return item.state == DownloadState::Queued || item.state == DownloadState::NeedsAccount;
        }));
}

std::string DownloadManager::SavedPathOf(const std::string& archiveKey) const
{
    for (auto it = m_model.Items().rbegin(); it != m_model.Items().rend(); ++it) {
        if (it->state == DownloadState::Done && it->ArchiveKey() == archiveKey) {
            return it->savedPath;
        }
    }
    return {};
}

std::string DownloadManager::PartialFolder(std::uint64_t id) const
{
    return m_options.partialRoot + std::to_string(id) + "/";
}

std::vector<qint64> DownloadManager::DownloaderPids() const
{
    std::vector<qint64> pids;
    for (const auto& slot : m_slots) {
        if (slot->process && slot->process->processId() > 0) {
            pids.push_back(slot->process->processId());
        }
    }
    return pids;
}

DownloadManager::Slot* DownloadManager::SlotOf(std::uint64_t id)
{
    for (const auto& slot : m_slots) {
        if (slot->item == id) {
            return slot.get();
        }
    }
    return nullptr;
}

DownloadManager::Slot* DownloadManager::IdleSlot()
{
    for (const auto& slot : m_slots) {
        if (slot->item == 0 && slot->process) {
            return slot.get();
        }
    }
    return nullptr;
}

DownloadManager::Slot* DownloadManager::SpawnSlot()
{
    auto slot = std::make_unique<Slot>();
    Slot* raw = slot.get();
    auto* process = new QProcess(this);
    process->setProgram(Q(m_options.python));
    process->setArguments({Q(m_options.script), QStringLiteral("--serve")});
    process->setWorkingDirectory(Q(m_options.partialRoot));
    // A group of its own, so that ending it ends what it started; and it dies with Korvana,
    // even when Korvana is killed and cannot end it.
    process->setChildProcessModifier([] {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    connect(process, &QProcess::readyReadStandardOutput, this, [this, raw] { ReadOutput(raw); });
    connect(process, &QProcess::readyReadStandardError, this, [raw] {
        raw->errors += raw->process->readAllStandardError();
        if (raw->errors.size() > kErrorTail) {
            raw->errors = raw->errors.right(kErrorTail);
        }
    });
    connect(process, &QProcess::finished, this, [this, process] { SlotEnded(process); });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            SlotEnded(process);
        }
    });
    slot->process = process;
    m_slots.push_back(std::move(slot));
    process->start(QIODevice::ReadWrite);
    if (process->processId() > 0) {
        exit_cleanup::AddChildGroup(static_cast<int>(process->processId()));
    }
    return raw;
}

void DownloadManager::Pump()
{
    if (m_suspended) {
        return;
    }
    int running = Running();
    for (const DownloadItem& queued : std::vector<DownloadItem>(m_model.Items())) {
        if (running >= m_options.parallel) {
            break;
        }
        if (queued.state != DownloadState::Queued || m_stopping.count(queued.id) > 0) {
            continue;
        }
        if (m_options.scriptCheck) {
            const std::string problem = m_options.scriptCheck();
            if (!problem.empty()) {
                Fail(queued, problem);
                continue;
            }
        }
        Slot* slot = IdleSlot();
        if (slot == nullptr) {
            slot = SpawnSlot();
        }
        if (slot->process == nullptr) {
            continue;  // it could not even start; its failure has been told
        }
        DownloadItem item = queued;
        StartOn(*slot, item);
        ++running;
    }
    while (m_warm && static_cast<int>(m_slots.size()) < m_options.parallel) {
        SpawnSlot();
    }
    if (running > 0 && !m_stallTimer.isActive()) {
        m_stallTimer.start();
    } else if (running == 0) {
        m_stallTimer.stop();
    }
    TellActivity();
}

void DownloadManager::StartOn(Slot& slot, DownloadItem& item)
{
    const std::string folder = PartialFolder(item.id);
    mkdir(folder.c_str(), 0700);
    QJsonObject request;
    request[QStringLiteral("url")] = Q(item.url);
    request[QStringLiteral("output")] = Q(folder + "download." + ExtensionOf(item.format));
    request[QStringLiteral("best")] = item.format == DownloadFormat::Mp4;
    request[QStringLiteral("extractor")] = Q(item.extractor);
    if (item.login) {
        request[QStringLiteral("user")] = Q(item.user);
        request[QStringLiteral("password")] = Q(m_passwords[item.id]);
    }
    const CookieOptions cookies = PrepareCookies(m_options.cookies, folder);
    if (!cookies.problem.empty()) {
        Fail(item, cookies.problem);
        return;
    }
    for (std::size_t i = 0; i + 1 < cookies.arguments.size(); i += 2) {
        if (cookies.arguments[i] == "--cookies") {
            request[QStringLiteral("cookies")] = Q(cookies.arguments[i + 1]);
        } else if (cookies.arguments[i] == "--cookies-from-browser") {
            request[QStringLiteral("browser")] = Q(cookies.arguments[i + 1]);
        }
    }
    slot.item = item.id;
    slot.gotBytes = false;
    slot.samples.clear();
    slot.lastNews.start();
    // The request goes down a pipe, never onto a command line: it may hold the password.
    slot.process->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    item.state = DownloadState::Downloading;
    item.speed = 0;
    item.secondsLeft = -1;
    qCDebug(lcDownload, "download %llu starts on downloader %lld",
            static_cast<unsigned long long>(item.id),
            static_cast<long long>(slot.process->processId()));
    Changed(item);
}

void DownloadManager::ReadOutput(Slot* slot)
{
    if (slot->process == nullptr) {
        return;
    }
    slot->output += slot->process->readAllStandardOutput();
    int start = 0;
    for (int end = slot->output.indexOf('\n'); end >= 0; end = slot->output.indexOf('\n', start)) {
        const QByteArray line = slot->output.mid(start, end - start);
        start = end + 1;
        Event(*slot, line);
        if (slot->process == nullptr) {
            return;  // the event ended the slot
        }
    }
    slot->output.remove(0, start);
    if (slot->output.size() > kLongestEvent) {
        slot->output.clear();
    }
}

void DownloadManager::Event(Slot& slot, const QByteArray& line)
{
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    const QString kind = event.value(QStringLiteral("event")).toString();
    if (kind == QLatin1String("ready")) {
        slot.ready = true;
        // A request written while it started up counts its silence from now.
        slot.lastNews.start();
        return;
    }
    if (slot.item == 0) {
        return;  // ready, or news of a download already taken from it
    }
    const DownloadItem* found = m_model.Find(slot.item);
    if (found == nullptr) {
        return;
    }
    DownloadItem item = *found;
    if (kind == QLatin1String("progress")) {
        const auto done = static_cast<long long>(event.value(QStringLiteral("done")).toDouble());
        if (done > item.done || !slot.gotBytes) {
            slot.lastNews.start();
        }
        if (!slot.gotBytes && done > 0) {
            slot.gotBytes = true;
            Q_EMIT firstBytes(item.id);
        }
        item.done = done;
        const QJsonValue total = event.value(QStringLiteral("total"));
        item.total = total.isDouble() ? static_cast<long long>(total.toDouble()) : -1;
        // The downloader's own rate jumps with its first buffers: the list shows the rate over
        // the last few seconds, and none before one is known.
        AddSample(slot.samples, {m_clock.elapsed(), done});
        item.speed = SpeedOf(slot.samples);
        item.secondsLeft = SecondsLeft(item.done, item.total, item.speed);
        Changed(item, false);
    } else if (kind == QLatin1String("step")) {
        slot.lastNews.start();
    } else if (kind == QLatin1String("changed")) {
        slot.lastNews.start();
        item.changedOnServer = true;
        item.done = 0;
        Changed(item, false);
    } else if (kind == QLatin1String("done")) {
        slot.item = 0;
        Finish(item, event.value(QStringLiteral("file")).toString().toStdString());
        Pump();
    } else if (kind == QLatin1String("failed")) {
        slot.item = 0;
        Fail(item, event.value(QStringLiteral("reason")).toString().toStdString());
        Pump();
    }
}

void DownloadManager::SlotEnded(QProcess* process)
{
    const auto it = std::find_if(m_slots.begin(), m_slots.end(),
                                 [process](const auto& slot) { return slot->process == process; });
    if (it == m_slots.end()) {
        return;
    }
    std::unique_ptr<Slot> slot = std::move(*it);
    m_slots.erase(it);
    const qint64 pid = process->processId();
    if (pid > 0) {
        exit_cleanup::ForgetChildGroup(static_cast<int>(pid));
    }
    process->disconnect(this);
    process->deleteLater();
    std::string reason = platform::LastErrorLine(slot->errors.toStdString(), "download.py: ");
    if (process->error() == QProcess::FailedToStart) {
        reason = platform::InterpreterProblem(m_options.python);
    }
    if (slot->item == 0) {
        // An idle downloader that ends by itself is one that cannot run: no more are kept
        // warm, or they would be started again and again.
        qCWarning(lcDownload, "a waiting downloader ended: %s", reason.c_str());
        m_warm = false;
        return;
    }
    if (const DownloadItem* found = m_model.Find(slot->item)) {
        Fail(*found, reason.empty() ? std::string("the downloader stopped") : reason);
    }
    Pump();
}

void DownloadManager::Kill(Slot& slot)
{
    const auto it = std::find_if(m_slots.begin(), m_slots.end(),
                                 [&slot](const auto& s) { return s.get() == &slot; });
    if (it == m_slots.end()) {
        return;
    }
    std::unique_ptr<Slot> owned = std::move(*it);
    m_slots.erase(it);
    QProcess* process = owned->process;
    if (process == nullptr) {
        return;
    }
    process->disconnect(this);
    const qint64 pid = process->processId();
    const std::uint64_t item = owned->item;
    if (process->state() == QProcess::NotRunning || pid <= 0) {
        process->deleteLater();
        return;
    }
    // An interrupt lets the downloader write out what it holds, so the partial file keeps
    // every byte received; one that does not go at once is killed with its whole group.
    // Until it has gone, its row does not start again: two writers would spoil the file.
    if (item != 0) {
        m_stopping.insert(item);
    }
    connect(process, &QProcess::finished, this, [this, process, pid, item] {
        exit_cleanup::ForgetChildGroup(static_cast<int>(pid));
        process->deleteLater();
        if (item != 0 && m_stopping.erase(item) > 0) {
            Pump();
        }
    });
    ::kill(static_cast<pid_t>(pid), SIGINT);
    QTimer::singleShot(kStopGrace, process, [process, pid] {
        if (process->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(-pid), SIGKILL);
        }
    });
}

void DownloadManager::Finish(DownloadItem item, const std::string& file)
{
    const std::string folder = PartialFolder(item.id);
    const std::string ext = ExtensionOf(item.format);
    // Only the file the downloader was told to write is taken, whatever the event says.
    const std::string scratch = folder + "download." + ext;
    if (file != scratch || platform::FileSize(scratch) < 1) {
        Fail(std::move(item), "the downloader left no video");
        return;
    }
    // A folder removed while the video downloaded is made again where its parent still is.
    const std::string destination = platform::FolderPart(item.target);
    if (!destination.empty() && !platform::PathExists(destination) &&
        platform::PathExists(platform::FolderPart(destination.substr(0, destination.size() - 1)))) {
        mkdir(destination.c_str(), 0755);
    }
    if (!m_options.keptFolder.empty()) {
        QDir().mkpath(Q(m_options.keptFolder));
    }
    const SaveResult save = SaveDownload(scratch, item.target, ext, m_options.keptFolder);
    m_passwords.erase(item.id);
    item.speed = 0;
    item.secondsLeft = -1;
    if (save.saved) {
        item.state = DownloadState::Done;
        item.savedPath = save.path;
        item.finishedAt = m_options.now();
        if (item.total > 0) {
            item.done = item.total;
        }
        // Until the list has recorded it, the row's folder does: a run that starts after a
        // failed write finds the video saved instead of fetching it again.
        platform::WriteWholeFile(folder + kSavedRecord,
                                 std::span<const char>(save.path.data(), save.path.size()));
        m_savedUnkept.insert(item.id);
    } else {
        std::string keptAt = save.keptAt;
        if (save.keptInWorkspace) {
            // The partial folder holds the only copy: it becomes a folder nothing removes.
            const std::string kept = m_options.partialRoot + "kept-" + std::to_string(item.id);
            if (rename(folder.c_str(), kept.c_str()) == 0) {
                keptAt = kept + "/download." + ext;
            }
        }
        item.state = DownloadState::Failed;
        item.keptPath = keptAt;
        item.reason = "could not be saved in " + platform::FolderPart(save.path) + " (" +
                      std::strerror(save.error) + "); kept at " + keptAt;
    }
    Changed(item);
    Q_EMIT ended(item.id);
}

void DownloadManager::Fail(DownloadItem item, const std::string& reason)
{
    item.state = DownloadState::Failed;
    item.reason = reason.empty() ? std::string("the download failed") : reason;
    item.speed = 0;
    item.secondsLeft = -1;
    qCDebug(lcDownload, "download %llu failed: %s", static_cast<unsigned long long>(item.id),
            item.reason.c_str());
    Changed(item);
    Q_EMIT ended(item.id);
}

void DownloadManager::CheckStalls()
{
    std::vector<Slot*> stalled;
    for (const auto& slot : m_slots) {
        // A downloader still starting (a busy machine, a slow disk) is given longer: its
        // silence is no stalled transfer yet.
        const std::chrono::milliseconds limit =
            slot->ready ? m_options.stallLimit : std::max(m_options.stallLimit, kLongestStart);
        if (slot->item != 0 && slot->lastNews.isValid() &&
            std::chrono::milliseconds(slot->lastNews.elapsed()) > limit) {
            stalled.push_back(slot.get());
        }
    }
    for (Slot* slot : stalled) {
        const DownloadItem* found = m_model.Find(slot->item);
        Kill(*slot);
        if (found == nullptr) {
            continue;
        }
        DownloadItem item = *found;
        if (item.stallRestarts >= m_options.maxStallRestarts) {
            item.stallRestarts = 0;
            Fail(item, "stalled");
            continue;
        }
        ++item.stallRestarts;
        qCDebug(lcDownload, "download %llu stalled; starting again from its partial file (%d)",
                static_cast<unsigned long long>(item.id), item.stallRestarts);
        item.state = DownloadState::Queued;
        Changed(item, false);
    }
    if (!stalled.empty()) {
        Pump();
    }
}

void DownloadManager::Changed(const DownloadItem& item, bool keep)
{
    m_model.Update(item);
    if (keep) {
        Keep();
    }
    TellActivity();
}

void DownloadManager::Keep()
{
    if (m_options.listFile.empty() || m_store.ReadOnly()) {
        return;
    }
    const bool wasFailing = m_store.Failing();
    StoredList list;
    list.nextId = m_nextId;
    list.items = m_model.Items();
    const DownloadStore::Saved saved = m_store.Save(std::move(list));
    if (!saved.written) {
        if (!wasFailing) {
            Q_EMIT news(ListNews::SaveFailed, 0,
                        QString::fromLocal8Bit(std::strerror(saved.error)));
        }
        if (!m_saveRetry.isActive()) {
            m_saveRetry.start();
        }
        return;
    }
    m_saveRetry.stop();
    for (const std::uint64_t id : saved.dropped) {
        m_model.Remove(id);
    }
    if (!saved.dropped.empty()) {
        Q_EMIT news(ListNews::Dropped, static_cast<int>(saved.dropped.size()), {});
    }
    // What the list now records, the partial folders need not.
    for (const std::uint64_t id : m_savedUnkept) {
        RemovePartials(id);
    }
    m_savedUnkept.clear();
    if (wasFailing) {
        Q_EMIT news(ListNews::SavedAgain, 0, {});
    }
}

void DownloadManager::RemovePartials(std::uint64_t id)
{
    platform::RemoveTree(PartialFolder(id));
}

void DownloadManager::TellActivity()
{
    long long done = 0;
    long long total = 0;
    int running = 0;
    for (const DownloadItem& item : m_model.Items()) {
        if (item.state == DownloadState::Downloading) {
            ++running;
        }
        if ((item.state == DownloadState::Downloading || item.state == DownloadState::Queued) &&
            item.total > 0) {
            done += std::min(item.done, item.total);
            total += item.total;
        }
    }
    Q_EMIT activity(running,
                    total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0);
}
