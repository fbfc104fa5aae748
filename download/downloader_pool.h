// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "download/schedule.h"
#include "download/transfer_event.h"

/// The long-lived downloaders (download.py --serve) of the download list, one row at a time
/// each: it starts them, frames their output into events, notices the silent ones, and stops
/// and kills them with their whole process group. It knows rows only by their number; what a
/// row is and what happens to it is the manager's.
class DownloaderPool final : public QObject {
    Q_OBJECT
public:
    DownloaderPool(std::string python, std::string script, std::string workingFolder,
                   std::chrono::milliseconds stallLimit, QObject* parent = nullptr);
    /// Kills every downloader, also one still writing out its file after a stop.
    ~DownloaderPool() override;

    /// Hands the row's request to an idle downloader, starting one when none is idle. The
    /// request goes down a pipe, never onto a command line: it may hold a password.
    void Start(std::uint64_t row, const QByteArray& request);
    /// Stops the row's downloader: an interrupt lets it write out its partial file, and one
    /// that has not gone after a grace is killed. stopped() says when it has gone.
    void Stop(std::uint64_t row);
    /// Stops every downloader, busy or idle, and keeps none ready.
    void StopAll();
    /// Keeps this many downloaders started ahead of the rows that will need them.
    void KeepReady(int count);
    /// Whether a downloader is free for a row; one that has started up.
    bool HasFree() const;
    bool HasFreeReady() const;
    /// Whether any downloader has started up.
    bool AnyReady() const;
    /// Starts one more downloader with no row yet, where another may start: the row waiting
    /// goes to whichever is free first, the new one or one that finishes its download.
    void StartSpare();
    /// Whether another downloader may start beside those starting: starting one costs a core
    /// for a while, so no more start at once than there are cores. readied() says when one
    /// more may.
    bool MayStartAnother() const;
    /// The downloaders there are, as the list's scheduling sees them.
    std::vector<DownloaderSeat> Seats() const;
    /// How many downloaders there are, starting or started.
    int Count() const { return static_cast<int>(m_slots.size()); }
    /// The machine's cores.
    int Cores() const { return m_startingAtOnce; }
    /// How long the last downloader took to start up, in seconds; a guess before the first.
    double StartSeconds() const { return m_startSeconds; }

    /// Whether a downloader works on the row.
    bool Busy(std::uint64_t row) const;
    /// Whether a downloader of the row is still going after a stop: the row must not start
    /// again until it has, or two writers would spoil one file.
    bool Stopping(std::uint64_t row) const { return m_stopping.count(row) > 0; }
    /// The downloader processes alive now.
    std::vector<qint64> Pids() const;

Q_SIGNALS:
    /// One event of the row's downloader: progress, step, changed, saved, failed, or media (a
    /// plain file it leaves to Korvana to fetch). After those that end its transfer
    /// (EndsTransfer) the downloader is free again.
    void reported(quint64 row, const TransferEvent& event);
    /// The row's downloader ended without an end of its download; reason from its last words.
    void lost(quint64 row, const QString& reason);
    /// The row's downloader said nothing for too long and has been stopped.
    void stalled(quint64 row);
    /// The row's stopped downloader has gone.
    void stopped(quint64 row);
    /// A downloader has started up: another may start beside it.
    void readied();

private:
    /// Downloaders started that have not said they are ready.
    int Starting() const;

    struct Slot {
        QPointer<QProcess> process;
        std::uint64_t row = 0;  ///< 0 while idle
        QByteArray output;      ///< an unfinished line
        QByteArray errors;      ///< the tail of standard error
        QElapsedTimer lastNews;
        long long lastDone = -1;
        /// It has imported yt-dlp and takes requests: until then a request waits in its pipe,
        /// and the stall clock waits with it.
        bool ready = false;
        QElapsedTimer started;
    };

    Slot* Spawn();
    Slot* SlotOf(std::uint64_t row);
    void Read(Slot* slot);
    void Frame(Slot& slot, const QByteArray& line);
    void Ended(QProcess* process);
    void Kill(Slot& slot);
    void CheckSilence();

    std::string m_python;
    std::string m_script;
    std::string m_workingFolder;
    std::chrono::milliseconds m_stallLimit;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::set<std::uint64_t> m_stopping;
    QTimer m_silence;
    int m_ready = 0;
    /// How many downloaders may be starting up at once.
    int m_startingAtOnce = 1;
    double m_startSeconds = 1.0;
};
