// SPDX-License-Identifier: MIT
#include "download/list_writer.h"

#include <utility>

#include "platform/files.h"

// Runs one list write at a time on a thread of its own. The owner hands work over through m_todo,
// Run performs it with the mutex released and puts the result in m_done, and the owner collects it
// with Take or Wait. One condition variable serves both directions, so a notify wakes all waiters
// and each checks its own condition.
ListWriter::ListWriter(std::function<void()> ready)
    : m_ready(std::move(ready)), m_thread([this] { Run(); })
{
}

ListWriter::~ListWriter()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ListWriter::Start(const DownloadStore& store, DownloadStore::Pending pending,
                       std::vector<std::string> done)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_store = &store;
        m_todo = std::move(pending);
        m_folders = std::move(done);
    }
    m_busy = true;
    m_wake.notify_all();
}

std::optional<std::pair<DownloadStore::Pending, DownloadStore::Saved>> ListWriter::Take()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::optional<std::pair<DownloadStore::Pending, DownloadStore::Saved>> done;
    done.swap(m_done);
    if (done) {
        m_busy = false;
    }
    return done;
}

std::pair<DownloadStore::Pending, DownloadStore::Saved> ListWriter::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Blocks for good if no write was handed over, since nothing would fill m_done.
    m_wake.wait(lock, [this] { return m_done.has_value(); });
    auto done = std::move(*m_done);
    m_done.reset();
    m_busy = false;
    return done;
}

void ListWriter::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_todo.has_value(); });
        // Work is looked at before quitting, so a write handed over just before the destructor is
        // still performed.
        if (!m_todo) {
            return;
        }
        DownloadStore::Pending pending = std::move(*m_todo);
        m_todo.reset();
        const DownloadStore* store = m_store;
        const std::vector<std::string> folders = std::exchange(m_folders, {});
        lock.unlock();
        DownloadStore::Saved saved = store->Perform(pending);
        if (saved.written) {
            for (const std::string& folder : folders) {
                platform::RemoveTree(folder);
            }
        }
        lock.lock();
        m_done.emplace(std::move(pending), std::move(saved));
        m_wake.notify_all();
        // Called with the mutex still held, so ready must not call Start, Take or Wait itself.
        m_ready();
    }
}
