// SPDX-License-Identifier: MIT
#include "platform/http_transfers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/curl_api.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/sockets.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The least time between two progress calls of one transfer; without it the listener would be
// called for every block received.
constexpr auto kProgressEvery = std::chrono::milliseconds(250);
/// How long the thread sleeps at most between looks at its stall clocks.
constexpr int kPollMs = 100;
/// libcurl's receive buffer: a fast line hands over fewer, larger blocks.
constexpr long kBufferBytes = 256L * 1024;
/// No real answer has more header lines, or longer ones, than these.
constexpr std::size_t kMostHeaders = 200;
constexpr std::size_t kLongestHeader = std::size_t{16} * 1024;

std::string Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Returns -1 for anything but plain digits, which callers read as "unknown". Eighteen digits stay
// below the largest long long (about 9.2 * 10^18), so stoll cannot throw; longer text is turned
// away even if it would fit.
long long Number(const std::string& text)
{
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    return std::stoll(text);
}

curl_socket_t OpenSocket(void*, curlsocktype, curl_sockaddr* address)
{
    // The downloaders Korvana starts must not inherit a transfer's connection.
    return NewPrivateSocket(address->family, address->socktype, address->protocol);
}

}  // namespace

// Searches from the back, so the last of several headers with one name wins. Names are stored in
// lower case and must be asked for that way. An absent header and an empty one both give an empty
// string.
std::string TransferHead::Header(std::string_view name) const
{
    for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
        if (it->first == name) {
            return it->second;
        }
    }
    return {};
}

// Runs all transfers on one thread through a libcurl multi handle. Start and Stop only queue a
// Command and wake the thread; Run takes the queue, begins or ends transfers, lets libcurl move
// data and looks at the stall clocks. libcurl calls ReceiveHeader to build the head, then Receive,
// which has Judge open the file before the first block is written. Each path out of a begun
// transfer goes through Finish, which frees it and tells the listener.
struct HttpTransfers::Engine {
    struct Active {
        std::uint64_t id = 0;
        FileTransfer request;
        Engine* engine = nullptr;
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        char error[CURL_ERROR_SIZE] = {};
        TransferHead head;
        // Set once, by the first body block or, for an answer without a body, by Run. It keeps the
        // head from being judged twice and the file from being opened twice.
        bool judged = false;
        bool refused = false;
        std::FILE* file = nullptr;
        long long start = 0;  ///< where the answer's body begins in the file
        long long received = 0;
        // The expected size of the whole file, including the bytes before start; -1 while unknown.
        long long total = -1;
        int writeError = 0;
        bool tooLarge = false;
        // Only body bytes move this on. It starts in Begin, so connecting, redirects and waiting
        // for the head all count against stallLimit too.
        Clock::time_point lastByte;
        /// The trickle check: what had come when its current span began.
        Clock::time_point spanStart;
        long long spanReceived = 0;
        Clock::time_point lastProgress;
    };
    struct Command {
        std::uint64_t id = 0;
        bool stop = false;
        FileTransfer transfer;
    };

    // Called mostly on the engine's thread and never with the mutex held, so a listener may call
    // Start or Stop from within without a deadlock.
    Listener listener;
    const curl::Api* api = nullptr;
    CURLM* multi = nullptr;
    std::thread thread;
    // Guards commands and quit, the only fields both sides change once the thread runs. The active
    // map belongs to the thread alone and needs no lock.
    std::mutex mutex;
    std::vector<Command> commands;
    bool quit = false;
    // Held by pointer because libcurl keeps the address of each Active and of its error buffer;
    // they must not move while the map changes.
    std::map<std::uint64_t, std::unique_ptr<Active>> active;

    void Run();
    void Begin(Command command);
    void Finish(std::uint64_t id, TransferEnd end, bool tell = true);
    bool Judge(Active& transfer);
    void TellProgress(Active& transfer, bool now);

    static std::size_t ReceiveHeader(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t Receive(char* data, std::size_t size, std::size_t count, void* user);
};

std::size_t HttpTransfers::Engine::ReceiveHeader(char* data, std::size_t size, std::size_t count,
                                                 void* user)
{
    auto& transfer = *static_cast<Active*>(user);
    const std::string_view line(data, size * count);
    TransferHead& head = transfer.head;
    if (line.starts_with("HTTP/")) {
        // Each answer of a redirect chain starts with its status line; only the last counts.
        head = {};
        // For "HTTP/1.1 404 Not Found" code is 8 and words is 12, giving status 404 and reason
        // "Not Found". HTTP/2 sends no reason, which leaves it empty. A status that is no number
        // becomes 0 rather than -1.
        const std::size_t code = line.find(' ');
        const std::size_t words = code == std::string_view::npos ? code : line.find(' ', code + 1);
        if (code != std::string_view::npos) {
            head.status = std::max(0LL, Number(Trimmed(line.substr(code + 1, 3))));
        }
        if (words != std::string_view::npos) {
            head.reason = Trimmed(line.substr(words + 1)).substr(0, 200);
        }
        return line.size();
    }
    const std::size_t colon = line.find(':');
    // Headers past these bounds are passed over and the transfer goes on, so a server cannot make
    // the head grow without end.
    if (colon != std::string_view::npos && head.headers.size() < kMostHeaders &&
        line.size() < kLongestHeader) {
        std::string name = Trimmed(line.substr(0, colon));
        // The parameter is unsigned because std::tolower is undefined for the negative values a
        // signed char can hold.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        head.headers.emplace_back(std::move(name), Trimmed(line.substr(colon + 1)));
    }
    return line.size();
}

// Asks checkHead what to do with the answer and opens the file to match. False means no body may
// be written, with either refused or writeError saying why. Without a checkHead the verdict is
// Append.
bool HttpTransfers::Engine::Judge(Active& transfer)
{
    transfer.judged = true;
    const HeadVerdict verdict = transfer.request.checkHead
                                    ? transfer.request.checkHead(transfer.head)
                                    : HeadVerdict::Append;
    if (verdict == HeadVerdict::Refuse) {
        transfer.refused = true;
        return false;
    }
    // Append with offset 0 starts the file afresh, so old content is cut off.
    const bool append = verdict == HeadVerdict::Append && transfer.request.offset > 0;
    transfer.start = append ? transfer.request.offset : 0;
    // Append mode writes at the end of the file wherever that is, so the file should already be
    // exactly offset bytes long for start to be true. The "e" keeps the file from being inherited
    // by programs started meanwhile.
    transfer.file = std::fopen(transfer.request.file.c_str(), append ? "abe" : "wbe");
    if (transfer.file == nullptr) {
        transfer.writeError = errno;
        return false;
    }
    const std::string range = transfer.head.Header("content-range");
    const std::size_t slash = range.rfind('/');
    const long long length = Number(transfer.head.Header("content-length"));
    if (transfer.head.status == 206 && slash != std::string::npos) {
        transfer.total = Number(range.substr(slash + 1));
    } else if (length >= 0) {
        transfer.total = transfer.start + length;
    }
    return true;
}

// Each return of 0 ends the transfer with a write error from libcurl; the flags set before it let
// Finish give the true reason.
std::size_t HttpTransfers::Engine::Receive(char* data, std::size_t size, std::size_t count,
                                           void* user)
{
    auto& transfer = *static_cast<Active*>(user);
    if (!transfer.judged && !transfer.engine->Judge(transfer)) {
        return 0;  // ends the transfer
    }
    if (transfer.file == nullptr) {
        return 0;
    }
    const std::size_t bytes = size * count;
    // An announced total takes the place of mostBytes. Both bound the whole file, not just the
    // part fetched now, which is why start is added below.
    const long long bound = transfer.total >= 0 ? transfer.total : transfer.request.mostBytes;
    // Checked before writing, so the file never grows past the bound: with total 1500, start 1000
    // and 400 received, a block of 100 is written and one of 101 ends the transfer.
    if (transfer.start + transfer.received + static_cast<long long>(bytes) > bound) {
        transfer.tooLarge = true;
        return 0;
    }
    if (std::fwrite(data, 1, bytes, transfer.file) != bytes) {
        // fwrite may fail without setting errno, and a writeError of 0 would read as no error at
        // all.
        transfer.writeError = errno != 0 ? errno : EIO;
        return 0;
    }
    transfer.received += static_cast<long long>(bytes);
    transfer.lastByte = Clock::now();
    transfer.engine->TellProgress(transfer, false);
    return bytes;
}

// With now set, the pause between reports is ignored; Finish uses this so that the last report
// shows the final count.
void HttpTransfers::Engine::TellProgress(Active& transfer, bool now)
{
    const Clock::time_point at = Clock::now();
    if (!now && at - transfer.lastProgress < kProgressEvery) {
        return;
    }
    transfer.lastProgress = at;
    if (listener.progress) {
        listener.progress(transfer.id, transfer.start + transfer.received, transfer.total);
    }
}

void HttpTransfers::Engine::Begin(Command command)
{
    // A second transfer under the same number must stop here: emplace would not insert it, and its
    // Active would be freed while libcurl still held pointers into it.
    if (active.count(command.id) > 0) {
        TransferEnd end;
        end.failure = HttpFailure::Broken;
        end.reason = "a transfer with this number runs already";
        listener.ended(command.id, end);
        return;
    }
    auto owned = std::make_unique<Active>();
    // Stays valid after owned is moved into the map below, since only the pointer moves, not the
    // object.
    Active& transfer = *owned;
    transfer.id = command.id;
    transfer.request = std::move(command.transfer);
    transfer.engine = this;
    transfer.lastByte = Clock::now();
    transfer.spanStart = transfer.lastByte;
    transfer.easy = api->easy_init();
    if (transfer.easy == nullptr) {
        TransferEnd end;
        end.failure = HttpFailure::Broken;
        end.reason = "libcurl could not make a transfer";
        listener.ended(command.id, end);
        return;
    }
    for (const std::string& header : transfer.request.headers) {
        transfer.headers = api->slist_append(transfer.headers, header.c_str());
    }
    CURL* easy = transfer.easy;
    api->easy_setopt(easy, CURLOPT_URL, transfer.request.address.c_str());
    api->easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
    api->easy_setopt(easy, CURLOPT_PROXY, "");
    api->easy_setopt(easy, CURLOPT_NOPROXY, "*");
    api->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    api->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 60L);
    api->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferBytes);
    api->easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
    api->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::ReceiveHeader);
    api->easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    api->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::Receive);
    api->easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    api->easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    // An offset of 1000 gives "1000-", everything from that byte to the end.
    const std::string range = std::to_string(transfer.request.offset) + "-";
    if (transfer.request.offset > 0) {
        // A range libcurl does not check itself: the head's judge decides what the answer is.
        api->easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    }
    qCDebug(lcHttp, "transfer %llu: GET %s from byte %lld",
            static_cast<unsigned long long>(transfer.id),
            AddressForLog(transfer.request.address).c_str(), transfer.request.offset);
    // Entered in the map before libcurl gets the handle, so Run can find the owner of any handle
    // that libcurl reports as done.
    active.emplace(transfer.id, std::move(owned));
    api->multi_add_handle(multi, easy);
}

// Takes a transfer out of the map, frees what it holds, settles the reason and reports the end.
// With tell false, the listener hears nothing.
void HttpTransfers::Engine::Finish(std::uint64_t id, TransferEnd end, bool tell)
{
    const auto it = active.find(id);
    // A Stop may arrive after its transfer has ended by itself; it is then dropped, so no second
    // end is told.
    if (it == active.end()) {
        return;
    }
    std::unique_ptr<Active> transfer = std::move(it->second);
    active.erase(it);
    // The order matters: the handle leaves the multi before it is cleaned up, the headers go once
    // no handle uses them, and the file is closed when Receive can no longer be called.
    api->multi_remove_handle(multi, transfer->easy);
    api->easy_cleanup(transfer->easy);
    api->slist_free_all(transfer->headers);
    // fclose writes out what is still buffered, so a full disk may show only here. An earlier
    // error is kept, as it is nearer the cause. FileSize below relies on the file being closed.
    if (transfer->file != nullptr && std::fclose(transfer->file) != 0 &&
        transfer->writeError == 0) {
        transfer->writeError = errno != 0 ? errno : EIO;
    }
    // Our own reasons overwrite the one passed in: libcurl knows only that a callback stopped it,
    // not that the disk failed or the bound was passed.
    if (transfer->writeError != 0) {
        end.failure = HttpFailure::Broken;
        end.reason = transfer->request.file + " could not be written (" +
                     std::strerror(transfer->writeError) + ")";
    } else if (transfer->tooLarge) {
        end.failure = HttpFailure::TooLarge;
        end.reason = transfer->total >= 0
                         ? "the server sent more than the " + std::to_string(transfer->total) +
                               " bytes it announced"
                         : "the server sent more than " +
                               std::to_string(transfer->request.mostBytes) + " bytes";
    }
    end.head = std::move(transfer->head);
    end.refused = transfer->refused;
    // What the disk holds, not what was counted: another writer of the same file shows here.
    const long long onDisk = FileSize(transfer->request.file);
    end.fileSize = onDisk >= 0 ? onDisk : 0;
    qCDebug(lcHttp, "transfer %llu ended: status %ld, %lld bytes in the file, %s",
            static_cast<unsigned long long>(id), end.head.status, end.fileSize,
            end.reason.empty() ? "whole" : end.reason.c_str());
    if (tell) {
        // The file is closed by now; the pointer only shows that one had been opened.
        if (transfer->file != nullptr && end.failure == HttpFailure::None) {
            TellProgress(*transfer, true);
        }
        listener.ended(id, end);
    }
}

void HttpTransfers::Engine::Run()
{
    while (true) {
        std::vector<Command> taken;
        {
            const std::lock_guard lock(mutex);
            if (quit) {
                break;
            }
            // Takes the whole queue at once, so commands run without the lock, in the order they
            // were given; a Start followed by a Stop of the same number keeps that order.
            taken.swap(commands);
        }
        for (Command& command : taken) {
            if (command.stop) {
                TransferEnd end;
                end.failure = HttpFailure::Cancelled;
                end.reason = "stopped";
                Finish(command.id, end);
            } else {
                Begin(std::move(command));
            }
        }
        int running = 0;
        // Does what can be done without waiting; ReceiveHeader, Receive and OpenSocket run inside
        // this call.
        api->multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = api->multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            const auto found =
                std::find_if(active.begin(), active.end(), [message](const auto& entry) {
                    return entry.second->easy == message->easy_handle;
                });
            if (found == active.end()) {
                continue;
            }
            Active& transfer = *found->second;
            // Copied now because the message is no longer valid once Finish has removed its
            // handle.
            const CURLcode result = message->data.result;
            TransferEnd end;
            // This also creates or empties the file when the verdict asks for it, so an empty
            // answer leaves an empty file. If Judge fails here, Finish reports it from refused or
            // writeError.
            if (result == CURLE_OK && !transfer.judged) {
                Judge(transfer);  // an answer without a body: its head still decides
            }
            // A refusal by checkHead ends libcurl with a write error, but it is a decision, not a
            // failure; the listener sees it through end.refused.
            if (result != CURLE_OK && !transfer.refused) {
                end.failure = curl::FailureOf(result);
                end.reason =
                    transfer.error[0] != '\0' ? transfer.error : api->easy_strerror(result);
            }
            Finish(found->first, std::move(end));
        }
        const Clock::time_point now = Clock::now();
        // Collected first, because Finish erases from the map this loop walks through.
        std::vector<std::uint64_t> stalled;
        for (const auto& [id, transfer] : active) {
            const auto limit = transfer->request.stallLimit;
            if (now - transfer->lastByte > limit) {
                stalled.push_back(id);
            } else if (now - transfer->spanStart >= limit) {
                // The bytes due in one full span: 1024 a second over a limit of 30000 ms makes
                // 30720. A transfer with fewer has stalled though data still trickles in; one with
                // enough starts a new span. A rate of 0 turns this check off.
                const long long least =
                    transfer->request.leastBytesPerSecond * limit.count() / 1000;
                if (transfer->received - transfer->spanReceived < least) {
                    stalled.push_back(id);
                } else {
                    transfer->spanStart = now;
                    transfer->spanReceived = transfer->received;
                }
            }
        }
        for (const std::uint64_t id : stalled) {
            TransferEnd end;
            end.failure = HttpFailure::TimedOut;
            const Active& transfer = *active[id];
            end.reason = now - transfer.lastByte > transfer.request.stallLimit
                             ? "no data came for " +
                                   std::to_string(transfer.request.stallLimit.count()) + " ms"
                             : "less than " + std::to_string(transfer.request.leastBytesPerSecond) +
                                   " bytes a second came for " +
                                   std::to_string(transfer.request.stallLimit.count()) + " ms";
            Finish(id, std::move(end));
        }
        // Returns early when a socket is ready or Start, Stop or the destructor wakes it. A
        // wake-up sent before the wait begins is kept for it, so a command queued just now is not
        // left lying.
        api->multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    // On quitting, open transfers are closed without a word to the listener, and commands still
    // queued are dropped.
    while (!active.empty()) {
        Finish(active.begin()->first, {}, false);
    }
}

HttpTransfers::HttpTransfers(Listener listener) : m_engine(std::make_unique<Engine>())
{
    m_engine->listener = std::move(listener);
}

// Must not run on the engine's own thread, for example from a listener, since a thread cannot join
// itself.
HttpTransfers::~HttpTransfers()
{
    // Without a thread there is no multi handle either, as Prepare starts the thread right after
    // making it.
    if (!m_engine->thread.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(m_engine->mutex);
        m_engine->quit = true;
    }
    m_engine->api->multi_wakeup(m_engine->multi);
    // Only the thread's own loop is waited for: it ends its transfers without waiting for
    // any answer.
    m_engine->thread.join();
    // Only after the join: the thread uses the multi handle until its last transfer has been
    // removed from it.
    m_engine->api->multi_cleanup(m_engine->multi);
}

// Starts libcurl and the thread at first need and returns an empty string, or else the reason.
// After a failure no thread exists, so the next call tries again. It checks the thread without a
// lock, so callers must not run Start or Prepare side by side.
std::string HttpTransfers::Prepare()
{
    Engine& engine = *m_engine;
    if (engine.thread.joinable()) {
        return {};
    }
    std::string why;
    engine.api = curl::Load(why);
    engine.multi = engine.api != nullptr ? engine.api->multi_init() : nullptr;
    if (engine.multi == nullptr) {
        return why.empty() ? "libcurl could not be started" : why;
    }
    // The reference holds because the Engine sits behind m_engine at a fixed address and the
    // destructor joins the thread before freeing it.
    engine.thread = std::thread([&engine] { engine.Run(); });
    return {};
}

void HttpTransfers::Start(std::uint64_t id, FileTransfer transfer)
{
    Engine& engine = *m_engine;
    // This end is told on the caller's thread, before Start returns; the ends of queued transfers
    // come from the engine's thread.
    if (const std::string why = Prepare(); !why.empty()) {
        TransferEnd end;
        end.failure = HttpFailure::Broken;
        end.reason = why;
        engine.listener.ended(id, end);
        return;
    }
    {
        const std::lock_guard lock(engine.mutex);
        engine.commands.push_back({id, false, std::move(transfer)});
    }
    engine.api->multi_wakeup(engine.multi);
}

// Returns at once. The end follows from the engine's thread, as Cancelled, unless the transfer
// ends by itself first or a write error or passed bound takes precedence in Finish.
void HttpTransfers::Stop(std::uint64_t id)
{
    Engine& engine = *m_engine;
    if (!engine.thread.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(engine.mutex);
        engine.commands.push_back({id, true, {}});
    }
    engine.api->multi_wakeup(engine.multi);
}

}  // namespace platform
