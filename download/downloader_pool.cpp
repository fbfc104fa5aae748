// SPDX-License-Identifier: MIT
#include "download/downloader_pool.h"

#include <algorithm>
#include <thread>

#include "platform/child_process.h"
#include "platform/exit_cleanup.h"
#include "platform/log.h"
#include "platform/yt_dlp.h"

namespace {

/// How long a stopped downloader has to write out its partial file before it is killed.
constexpr std::chrono::milliseconds kStopGrace{2000};
/// The least a download must bring, over the stall time, not to count as stalled.
constexpr long long kLeastBytesPerSecond = 1024;
/// How long a downloader may take to import yt-dlp before its silence counts as a stall.
constexpr std::chrono::milliseconds kLongestStart{120000};
/// Of a downloader's error output, the tail kept for a failure's reason.
constexpr int kErrorTail = 8 * 1024;

}  // namespace

DownloaderPool::DownloaderPool(std::string python, std::string script, std::string workingFolder,
                               std::chrono::milliseconds stallLimit, QObject* parent)
    : QObject(parent),
      m_python(std::move(python)),
      m_script(std::move(script)),
      m_workingFolder(std::move(workingFolder)),
      m_stallLimit(stallLimit)
{
    const auto tick =
        std::min<std::chrono::milliseconds>(std::chrono::milliseconds(1000), m_stallLimit / 4);
    m_silence.setInterval(std::max<std::chrono::milliseconds>(tick, std::chrono::milliseconds(50)));
    connect(&m_silence, &QTimer::timeout, this, [this] { CheckSilence(); });
    m_startingAtOnce = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

DownloaderPool::~DownloaderPool()
{
    for (QProcess* process : findChildren<QProcess*>()) {
        process->disconnect(this);
        const qint64 pid = process->processId();
        if (pid > 0 && process->state() != QProcess::NotRunning) {
            platform::KillProcessGroup(pid);
            exit_cleanup::ForgetChildGroup(static_cast<int>(pid));
            // Killed, it goes at once; reaped here so that nothing is left behind.
            process->waitForFinished(1000);
        }
    }
}

std::vector<qint64> DownloaderPool::Pids() const
{
    std::vector<qint64> pids;
    for (const auto& slot : m_slots) {
        if (slot->process && slot->process->processId() > 0) {
            pids.push_back(slot->process->processId());
        }
    }
    return pids;
}

bool DownloaderPool::Busy(std::uint64_t row) const
{
    return std::any_of(m_slots.begin(), m_slots.end(),
                       [row](const auto& slot) { return slot->row == row; });
}

DownloaderPool::Slot* DownloaderPool::SlotOf(std::uint64_t row)
{
    for (const auto& slot : m_slots) {
        if (slot->row == row) {
            return slot.get();
        }
    }
    return nullptr;
}

DownloaderPool::Slot* DownloaderPool::Spawn()
{
    auto slot = std::make_unique<Slot>();
    Slot* raw = slot.get();
    auto* process = new QProcess(this);
    process->setProgram(QString::fromStdString(m_python));
    process->setArguments({QString::fromStdString(m_script), QStringLiteral("--serve")});
    process->setWorkingDirectory(QString::fromStdString(m_workingFolder));
    platform::DiesWithKorvana(*process);
    connect(process, &QProcess::readyReadStandardOutput, this, [this, raw] { Read(raw); });
    connect(process, &QProcess::readyReadStandardError, this, [raw] {
        raw->errors += raw->process->readAllStandardError();
        if (raw->errors.size() > kErrorTail) {
            raw->errors = raw->errors.right(kErrorTail);
        }
    });
    connect(process, &QProcess::finished, this, [this, process] { Ended(process); });
    // A start that fails may say so inside start(): its end is taken from the event loop, when
    // whoever started it has its slot in hand.
    connect(
        process, &QProcess::errorOccurred, this,
        [this, process](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                Ended(process);
            }
        },
        Qt::QueuedConnection);
    slot->process = process;
    slot->started.start();
    m_slots.push_back(std::move(slot));
    process->start(QIODevice::ReadWrite);
    if (process->processId() > 0) {
        exit_cleanup::AddChildGroup(static_cast<int>(process->processId()));
    }
    return raw;
}

void DownloaderPool::Start(std::uint64_t row, const QByteArray& request)
{
    // One that has started up takes it at once; else one still starting, else a new one.
    Slot* slot = nullptr;
    for (const auto& s : m_slots) {
        if (s->row == 0 && s->process && (slot == nullptr || (s->ready && !slot->ready))) {
            slot = s.get();
        }
    }
    if (slot == nullptr) {
        slot = Spawn();
    }
    slot->row = row;
    slot->lastDone = -1;
    slot->lastNews.start();
    slot->process->write(request);
    qCDebug(lcDownload, "download %llu starts on downloader %lld",
            static_cast<unsigned long long>(row),
            static_cast<long long>(slot->process->processId()));
    if (!m_silence.isActive()) {
        m_silence.start();
    }
    KeepReady(m_ready);
}

void DownloaderPool::KeepReady(int count)
{
    m_ready = count;
    while (static_cast<int>(m_slots.size()) < m_ready && Starting() < m_startingAtOnce) {
        Spawn();
    }
}

int DownloaderPool::Starting() const
{
    return static_cast<int>(std::count_if(m_slots.begin(), m_slots.end(), [](const auto& slot) {
        return slot->process != nullptr && !slot->ready;
    }));
}

std::vector<DownloaderSeat> DownloaderPool::Seats() const
{
    std::vector<DownloaderSeat> seats;
    for (const auto& slot : m_slots) {
        if (slot->process != nullptr) {
            seats.push_back({slot->ready, slot->row != 0});
        }
    }
    return seats;
}

bool DownloaderPool::HasFree() const
{
    return std::any_of(m_slots.begin(), m_slots.end(),
                       [](const auto& slot) { return slot->row == 0 && slot->process != nullptr; });
}

bool DownloaderPool::HasFreeReady() const
{
    return std::any_of(m_slots.begin(), m_slots.end(), [](const auto& slot) {
        return slot->row == 0 && slot->process != nullptr && slot->ready;
    });
}

bool DownloaderPool::AnyReady() const
{
    return std::any_of(m_slots.begin(), m_slots.end(),
                       [](const auto& slot) { return slot->process != nullptr && slot->ready; });
}

void DownloaderPool::StartSpare()
{
    if (MayStartAnother()) {
        Spawn();
    }
}

bool DownloaderPool::MayStartAnother() const
{
    return Starting() < m_startingAtOnce;
}

void DownloaderPool::Stop(std::uint64_t row)
{
    if (Slot* slot = SlotOf(row)) {
        Kill(*slot);
    }
}

void DownloaderPool::StopAll()
{
    m_ready = 0;
    while (!m_slots.empty()) {
        Kill(*m_slots.front());
    }
    m_silence.stop();
}

void DownloaderPool::Read(Slot* slot)
{
    if (slot->process == nullptr) {
        return;
    }
    slot->output += slot->process->readAllStandardOutput();
    qsizetype start = 0;
    for (qsizetype end = slot->output.indexOf('\n'); end >= 0;
         end = slot->output.indexOf('\n', start)) {
        const QByteArray line = slot->output.mid(start, end - start);
        start = end + 1;
        const QPointer<QProcess> process = slot->process;
        Frame(*slot, line);
        // Whoever took the event may have stopped this downloader, and its slot with it.
        if (process == nullptr || std::none_of(m_slots.begin(), m_slots.end(),
                                               [slot](const auto& s) { return s.get() == slot; })) {
            return;
        }
    }
    slot->output.remove(0, start);
    if (slot->output.size() > static_cast<qsizetype>(kLongestEventLine)) {
        slot->output.clear();
    }
}

void DownloaderPool::Frame(Slot& slot, const QByteArray& line)
{
    std::string why;
    std::optional<TransferEvent> event =
        TransferEventFromLine(std::string_view(line.constData(), line.size()), why);
    if (!event) {
        qCWarning(lcDownload, "downloader %lld: a line dropped: %s",
                  static_cast<long long>(slot.process->processId()), why.c_str());
        return;
    }
    if (std::holds_alternative<DownloaderReady>(*event)) {
        slot.ready = true;
        m_startSeconds = static_cast<double>(slot.started.elapsed()) / 1000.0;
        // A request written while it started up counts its silence from now.
        slot.lastNews.start();
        KeepReady(m_ready);
        Q_EMIT readied();
        return;
    }
    if (slot.row == 0) {
        return;  // news of a download already taken from it
    }
    const std::uint64_t row = slot.row;
    if (const auto* progress = std::get_if<TransferProgress>(&*event)) {
        // A trickle is no progress: only as much as 1 KiB a second over the stall time resets
        // the clock, so a server that sends a byte now and then gives the slot up.
        const long long least = kLeastBytesPerSecond * m_stallLimit.count() / 1000;
        if (slot.lastDone < 0 || progress->done - slot.lastDone >= least) {
            slot.lastNews.start();
            slot.lastDone = progress->done;
        }
    } else if (EndsTransfer(*event)) {
        slot.row = 0;
    } else {
        slot.lastNews.start();  // a step, or a new version of the file
    }
    Q_EMIT reported(row, *event);
}

void DownloaderPool::Ended(QProcess* process)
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
        reason = platform::InterpreterProblem(m_python);
    }
    if (slot->row == 0) {
        // An idle downloader that ends by itself is one that cannot run: no more are kept
        // ready, or they would be started again and again.
        qCWarning(lcDownload, "a waiting downloader ended: %s", reason.c_str());
        m_ready = 0;
        return;
    }
    Q_EMIT lost(slot->row,
                QString::fromStdString(reason.empty() ? "the downloader stopped" : reason));
}

void DownloaderPool::Kill(Slot& slot)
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
    const std::uint64_t row = owned->row;
    if (process->state() == QProcess::NotRunning || pid <= 0) {
        process->deleteLater();
        return;
    }
    // An interrupt lets the downloader write out what it holds, so the partial file keeps
    // every byte received; one that does not go at once is killed with its whole group.
    if (row != 0) {
        m_stopping.insert(row);
    }
    connect(process, &QProcess::finished, this, [this, process, pid, row] {
        exit_cleanup::ForgetChildGroup(static_cast<int>(pid));
        process->deleteLater();
        if (row != 0 && m_stopping.erase(row) > 0) {
            Q_EMIT stopped(row);
        }
    });
    platform::InterruptProcess(pid);
    QTimer::singleShot(kStopGrace, process, [process, pid] {
        if (process->state() != QProcess::NotRunning) {
            platform::KillProcessGroup(pid);
        }
    });
}

void DownloaderPool::CheckSilence()
{
    std::vector<Slot*> silent;
    bool busy = false;
    for (const auto& slot : m_slots) {
        busy = busy || slot->row != 0;
        // A downloader still starting (a busy machine, a slow disk) is given longer: its
        // silence is no stalled transfer yet.
        const std::chrono::milliseconds limit =
            slot->ready ? m_stallLimit : std::max(m_stallLimit, kLongestStart);
        if (slot->row != 0 && slot->lastNews.isValid() &&
            std::chrono::milliseconds(slot->lastNews.elapsed()) > limit) {
            silent.push_back(slot.get());
        }
    }
    for (Slot* slot : silent) {
        const std::uint64_t row = slot->row;
        Kill(*slot);
        Q_EMIT stalled(row);
    }
    if (!busy) {
        m_silence.stop();
    }
}
