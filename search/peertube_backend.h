// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>

#include "search/search_backend.h"

/// How many calls a window of time allows, as PeerTube counts them (its default: 50 in 10 s).
/// Pure bookkeeping: the caller says what time it is.
class CallWindow final {
public:
    using Clock = std::chrono::steady_clock;
    CallWindow(std::size_t calls, Clock::duration window) : m_calls(calls), m_window(window) {}
    /// How long to wait at now before the next call stays within the limit (zero: go).
    Clock::duration WaitBefore(Clock::time_point now);
    /// Counts a call made at now.
    void Made(Clock::time_point now);

private:
    std::size_t m_calls;
    Clock::duration m_window;
    std::deque<Clock::time_point> m_made;
};

/// A PeerTube instance's REST search (or SepiaSearch's, the index of all public instances):
/// one GET for 100 videos from a start, ordered and filtered by the server, a JSON answer with
/// the total, the service's own words when it refuses.
class PeerTubeBackend final : public SearchBackend {
public:
    explicit PeerTubeBackend(std::string base);
    std::string Name() const override { return "peertube:" + m_base; }
    /// The API orders and filters by everything Korvana offers.
    SearchAbilities Abilities() const override;
    SearchOutcome Search(const SearchRequest& request,
                         const std::atomic<bool>& cancel) const override;

private:
    /// Waits until a call is allowed, or returns false when cancelled meanwhile.
    bool WaitForTurn(const std::atomic<bool>& cancel) const;

    std::string m_base;
    mutable std::mutex m_mutex;
    mutable CallWindow m_calls;
};

/// The longest Retry-After a search waits for before it gives up and says so.
inline constexpr long kLongestRetryWaitSeconds = 15;
