// SPDX-License-Identifier: MIT
#include "search/peertube_backend.h"

#include <thread>

#include "platform/http.h"
#include "platform/log.h"
#include "search/api2_backend.h"
#include "search/peertube_reply.h"

namespace {

using namespace std::chrono_literals;

/// Sleeps for a while in short steps; false when cancel was set meanwhile.
bool SleepUnlessCancelled(std::chrono::steady_clock::duration wait, const std::atomic<bool>& cancel)
{
    // The steady clock keeps the wait right when the system's time is changed meanwhile.
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        if (cancel.load()) {
            return false;
        }
        // Steps of 50 ms let a cancel be noticed quickly even in a wait of many seconds. The last
        // step is cut to what remains, and a remainder already below zero does not sleep.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            50ms, until - std::chrono::steady_clock::now()));
    }
    // Catches a cancel set during the last step, or before a wait of zero.
    return !cancel.load();
}

}  // namespace

// A sliding window: calls at least m_window old are forgotten, and when the rest fill the limit,
// the oldest decides the wait. With 50 calls in 10 s, the first of them at 0 s, a question at 4 s
// gives 6 s. The limit has to be at least 1, or front() would read an empty deque.
CallWindow::Clock::duration CallWindow::WaitBefore(Clock::time_point now)
{
    while (!m_made.empty() && now - m_made.front() >= m_window) {
        m_made.pop_front();
    }
    if (m_made.size() < m_calls) {
        return Clock::duration::zero();
    }
    return m_made.front() + m_window - now;
}

// Times must be given in order, since WaitBefore takes the front for the oldest. The limit is not
// checked here; ask WaitBefore first.
void CallWindow::Made(Clock::time_point now)
{
    m_made.push_back(now);
}

PeerTubeBackend::PeerTubeBackend(std::string base) : m_base(std::move(base)), m_calls(50, 10s)
{
    while (!m_base.empty() && m_base.back() == '/') {
        m_base.pop_back();
    }
}

SearchAbilities PeerTubeBackend::Abilities() const
{
    SearchAbilities abilities;
    abilities.orders.fill(true);
    abilities.duration = true;
    abilities.published = true;
    return abilities;
}

bool PeerTubeBackend::WaitForTurn(const std::atomic<bool>& cancel) const
{
    for (;;) {
        std::chrono::steady_clock::duration wait;
        {
            // Asking and counting happen under one lock, or two searches could both take the last
            // free place. The sleep is outside it, and the loop asks again afterwards because
            // another search may have taken the place that came free.
            const std::lock_guard lock(m_mutex);
            const auto now = std::chrono::steady_clock::now();
            wait = m_calls.WaitBefore(now);
            if (wait == std::chrono::steady_clock::duration::zero()) {
                m_calls.Made(now);
                return true;
            }
        }
        if (!SleepUnlessCancelled(wait, cancel)) {
            return false;
        }
    }
}

SearchOutcome PeerTubeBackend::Search(const SearchRequest& request,
                                      const std::atomic<bool>& cancel) const
{
    SearchOutcome outcome;
    SearchError& error = outcome.error;
    platform::HttpLimits limits;
    limits.maxBytes = kMaxReplyBytes;
    limits.deadlineSeconds = kSearchDeadlineSeconds;
    // An instance out there may not redirect the search to this machine or its network.
    limits.publicOnly = !platform::IsLocalHost(platform::HostOf(m_base));
    limits.cancel = &cancel;
    const std::string address =
        PeerTubeSearchAddress(m_base, request.words, request.filters, request.start, request.now);

    platform::HttpResult http;
    std::string body;
    // One more try when the service asks to come back soon (429 or 503 with Retry-After).
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The second try counts against the window like the first.
        if (!WaitForTurn(cancel)) {
            error.failure = SearchFailure::Cancelled;
            return outcome;
        }
        // Without this, the second reply would be appended to the refusal of the first.
        body.clear();
        http = platform::HttpFetch(
            address,
            [&body](const char* data, std::size_t size) {
                body.append(data, size);
                return true;
            },
            limits);
        // A negative retryAfterSeconds is not taken as a request to wait. Retry-After 10 is waited
        // for; 60 is beyond the 15 allowed, so the 429 or 503 is reported at once with its
        // retryAfter.
        const bool asksToWait = (http.status == 429 || http.status == 503) &&
                                http.retryAfterSeconds >= 0 &&
                                http.retryAfterSeconds <= kLongestRetryWaitSeconds;
        // A failed transfer is not tried again, and the second answer is final whatever it says.
        if (attempt > 0 || http.failure != platform::HttpFailure::None || !asksToWait) {
            break;
        }
        qCDebug(lcSearch, "%s asks to wait %ld s", http.host.c_str(), http.retryAfterSeconds);
        if (!SleepUnlessCancelled(std::chrono::seconds(http.retryAfterSeconds), cancel)) {
            error.failure = SearchFailure::Cancelled;
            return outcome;
        }
    }

    error.host = http.host;
    error.httpStatus = http.status;
    error.retryAfter = http.retryAfterSeconds;
    error.failure = SearchFailureOf(http.failure);
    error.detail = http.reason;
    if (!error.Failed()) {
        if (http.status < 200 || http.status > 299) {
            error.detail = PeerTubeErrorText(body);
            error.failure =
                error.detail.empty() ? SearchFailure::HttpStatus : SearchFailure::ServiceError;
        } else if (auto records = ParsePeerTubeVideos(body, m_base, &outcome.total)) {
            outcome.records = std::move(*records);
            // The total counts what matches; a page short of it, or empty, is the last one.
            const std::size_t reached = request.start + outcome.records.size();
            // With start 200 and 37 videos of a total of 237, 237 is reached and this page is the
            // last. Without a total, only a full page promises another.
            outcome.more = !outcome.records.empty() &&
                           (outcome.total >= 0 ? reached < static_cast<std::size_t>(outcome.total)
                                               : outcome.records.size() >= 100);
        } else {
            error.failure = SearchFailure::NotAResult;
        }
    }
    // Moved last, because the parsing and the error text above still read the body. A refused or
    // unreadable reply is handed on too, but a search cancelled while waiting returns earlier
    // without one.
    outcome.replyText = std::move(body);
    qCDebug(lcSearch, "PeerTube search for '%s' at %s: %zu videos; %s", request.words.c_str(),
            m_base.c_str(), outcome.records.size(), DescribeSearchError(error).c_str());
    return outcome;
}
