// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http.h"

namespace platform {

/// The head of the answer that brings a file: its status and header lines, names in lower
/// case, values without the blanks around them.
struct TransferHead {
    long status = 0;
    std::string reason;  ///< the status line's words ("Not Found")
    std::vector<std::pair<std::string, std::string>> headers;
    /// The value of the last header of that (lower-case) name; empty when there is none.
    std::string Header(std::string_view name) const;
};

/// What becomes of the file once the head of its answer is known.
enum class HeadVerdict {
    Append,   ///< the answer goes on from the bytes the file holds
    Replace,  ///< the answer is the whole file: what the file held goes
    Refuse,   ///< the answer is no part of this file: nothing is written, the transfer ends
};

/// One file fetched over HTTP(S) into a file on disk.
struct FileTransfer {
    std::string address;
    std::vector<std::string> headers;  ///< "Name: value", sent as they are
    std::string file;
    /// The bytes the file holds already: the rest is asked for from there ("Range").
    long long offset = 0;
    /// Judges the head on the transfers' thread before a byte is written; Append when empty.
    std::function<HeadVerdict(const TransferHead&)> checkHead;
    /// A transfer that receives nothing for this long, from its start on, has stalled; so has
    /// one that receives less than leastBytesPerSecond over that long (a trickle that would
    /// hold its slot for ever).
    std::chrono::milliseconds stallLimit{30000};
    long long leastBytesPerSecond = 1024;
    /// The most the file may hold when the answer announces no length (an announced length
    /// is the bound otherwise): an endless answer ends as TooLarge instead of filling the disk.
    long long mostBytes = kMostUnannouncedBytes;
    static constexpr long long kMostUnannouncedBytes = 64LL << 30;
};

/// How a transfer ended.
struct TransferEnd {
    /// None once the answer came whole; TimedOut for a stall, Cancelled after Stop.
    HttpFailure failure = HttpFailure::None;
    std::string reason;      ///< libcurl's or the system's words, for a failure
    TransferHead head;       ///< the answer's head, when one came
    bool refused = false;    ///< checkHead refused the answer
    long long fileSize = 0;  ///< what the file holds now, as the disk says
};

/// Fetches many files at once on one thread of its own (libcurl's multi interface), beside
/// whichever thread asks: a transfer is started and stopped at once, and its progress and
/// end are told to the listener, on the transfers' thread. Requests are made as Korvana
/// makes them (no proxy, http and https only, at most 5 redirects); a header named here is
/// not passed on to another host after a redirect (libcurl's rule for Cookie and
/// Authorization).
class HttpTransfers final {
public:
    struct Listener {
        /// The bytes the file holds and the size it will have (-1 while unknown); a few
        /// times a second at most.
        std::function<void(std::uint64_t id, long long done, long long total)> progress;
        /// Called once a transfer, with its file closed.
        std::function<void(std::uint64_t id, const TransferEnd& end)> ended;
    };

    explicit HttpTransfers(Listener listener);
    /// Ends every transfer, keeping what their files hold, and its thread; the listener hears
    /// nothing more.
    ~HttpTransfers();
    HttpTransfers(const HttpTransfers&) = delete;
    HttpTransfers& operator=(const HttpTransfers&) = delete;

    /// Loads libcurl and starts the thread, as the first transfer would; empty when done, else
    /// why it could not be.
    std::string Prepare();
    /// Starts the transfer with that number; a number in use is refused (ended is told).
    void Start(std::uint64_t id, FileTransfer transfer);
    /// Ends the transfer: its file keeps what came, ended is told with Cancelled.
    void Stop(std::uint64_t id);

private:
    struct Engine;
    std::unique_ptr<Engine> m_engine;
};

}  // namespace platform
