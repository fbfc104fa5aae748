// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "download/fragment_order.h"
#include "download/transfer_event.h"
#include "platform/beside.h"
#include "platform/http_transfers.h"

/// One video fetched in fragments (HLS, DASH) by Korvana's own transfers: several at once,
/// each into a file of its own, and joined to the partial file in order as soon as all before
/// it are, beside the window. A side file notes how many fragments and bytes are whole in the
/// partial file, so that a cut download goes on from the first fragment that is not: none is
/// ever joined twice or out of order.
class FragmentJob final {
public:
    /// What the job asks of the transfers that own it.
    struct Host {
        /// Starts a transfer and gives the number its news will come with.
        std::function<std::uint64_t(platform::FileTransfer)> start;
        std::function<void(std::uint64_t transfer)> stop;
        /// Progress while it runs.
        std::function<void(const TransferEvent&)> report;
        /// The job has ended with all its files closed (Ending() says how); called within the
        /// job's own calls, so the owner drops it later, not from here.
        std::function<void()> settled;
        /// Whose thread the joins report to.
        QObject* receiver = nullptr;
    };
    enum class End { Running, Saved, Failed, Stalled, Stopped };

    /// Fragments fetched at once, and how far past the first one not joined they may run.
    static constexpr std::size_t kAtOnce = 5;
    static constexpr std::size_t kAhead = 16;

    FragmentJob(MediaRequest request, Host host);
    FragmentJob(const FragmentJob&) = delete;
    FragmentJob& operator=(const FragmentJob&) = delete;

    /// Starts, from what the partial file and its note hold.
    void Begin();
    /// Ends the transfers, keeping what is whole; settled says when the files are closed.
    void Stop();
    bool Stopping() const { return m_end == End::Stopped; }
    End Ending() const { return m_settled ? m_end : End::Running; }
    /// For Saved and Failed: the event that tells it.
    const TransferEvent& Result() const { return m_result; }

    void Progressed(std::uint64_t transfer, long long done);
    void Ended(std::uint64_t transfer, const platform::TransferEnd& end);

private:
    struct Join {
        std::string part;
        std::string note;
        std::string file;
        std::string folder;
        long long at = 0;
        std::vector<std::string> pieces;
        FragmentsNote after;
        bool last = false;
    };
    /// Joins the pieces to the partial file, notes it, and on the last makes it the file; what
    /// went wrong, empty when nothing did. Beside the window.
    static std::string Run(const Join& join);

    void Pump();
    void StartPiece(std::size_t index);
    void Write(std::size_t first, std::size_t end);
    void Finish(End end, TransferEvent result = {});
    void Fail(const std::string& reason, FailureCause cause = FailureCause::Unknown);
    void Report(bool now);
    std::string PiecePath(std::size_t index) const;

    MediaRequest m_request;
    Host m_host;
    std::string m_folder;
    std::vector<Piece> m_pieces;
    std::vector<long long> m_sizes;
    std::map<std::uint64_t, std::size_t> m_running;  ///< transfer -> fragment
    std::map<std::size_t, long long> m_arriving;     ///< fragment -> bytes so far
    FragmentsNote m_note;                            ///< what is whole in the partial file
    std::size_t m_fetched = 0;                       ///< fragments whole, joined or not
    long long m_fetchedBytes = 0;
    bool m_writing = false;
    beside::Task m_join;
    End m_end = End::Running;  ///< how it ends, once what runs has closed
    bool m_settled = false;
    TransferEvent m_result;
    std::chrono::steady_clock::time_point m_lastReport;
};
