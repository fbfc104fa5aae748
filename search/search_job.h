// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "search/search_backend.h"

/// How many videos a search asks for; a service that sends more is taken at its word only
/// that far.
inline constexpr std::size_t kVideosAsked = 100;

/// One search running on a thread of its own, so the window keeps drawing meanwhile. The
/// finished callback runs on that thread; whoever is told takes the outcome on their own.
class SearchJob final {
public:
    SearchJob(std::shared_ptr<const SearchBackend> backend, SearchRequest request,
              std::function<void()> finished);
    /// Cancels a search still running and waits for its thread.
    ~SearchJob();
    SearchJob(const SearchJob&) = delete;
    SearchJob& operator=(const SearchJob&) = delete;

    /// Asks the back-end to stop; its outcome then says Cancelled.
    void Cancel() { m_cancel.store(true); }
    bool Finished() const { return m_finished.load(); }
    /// Waits for the thread and hands over what the search found.
    SearchOutcome Take();

private:
    std::shared_ptr<const SearchBackend> m_backend;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
    SearchOutcome m_outcome;
    std::thread m_thread;
};
