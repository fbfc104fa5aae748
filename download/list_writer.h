// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "download/download_store.h"

/// A thread of the list's own that does one write at a time, so that the thread which owns the
/// list never waits for the disk. Between Start and Take (or Wait) the write in hand belongs to
/// the thread; nothing else touches it.
class ListWriter final {
public:
    /// ready is called on the writer's thread each time a write is done; it only tells.
    explicit ListWriter(std::function<void()> ready);
    /// Finishes the write in hand; its result is lost unless it was taken.
    ~ListWriter();
    ListWriter(const ListWriter&) = delete;
    ListWriter& operator=(const ListWriter&) = delete;

    /// Hands over a write; only while none is in hand. The folders in done go once it is on
    /// the disk (what it records, they need not keep), before it counts as done.
    void Start(const DownloadStore& store, DownloadStore::Pending pending,
               std::vector<std::string> done = {});
    /// Whether a write was handed over and not taken back yet.
    bool Busy() const { return m_busy; }
    /// The write and its result once it is done; nothing while it runs.
    std::optional<std::pair<DownloadStore::Pending, DownloadStore::Saved>> Take();
    /// Waits for the write in hand and takes it back.
    std::pair<DownloadStore::Pending, DownloadStore::Saved> Wait();

private:
    void Run();

    std::function<void()> m_ready;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    const DownloadStore* m_store = nullptr;
    std::optional<DownloadStore::Pending> m_todo;
    std::vector<std::string> m_folders;
    std::optional<std::pair<DownloadStore::Pending, DownloadStore::Saved>> m_done;
    bool m_busy = false;  ///< the owner's own: read and set on its thread only
    bool m_quit = false;
    std::thread m_thread;
};
