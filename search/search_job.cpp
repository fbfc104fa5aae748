// SPDX-License-Identifier: MIT
#include "search/search_job.h"

SearchJob::SearchJob(std::shared_ptr<const SearchBackend> backend, SearchRequest request,
                     std::function<void()> finished)
    : m_backend(std::move(backend))
{
    m_thread = std::thread([this, request = std::move(request), finished = std::move(finished)] {
        if (m_backend) {
            m_outcome = m_backend->Search(request, m_cancel);
        } else {
            m_outcome.error.failure = SearchFailure::Broken;
            m_outcome.error.detail = "no such source";
        }
        if (m_outcome.records.size() > kVideosAsked) {
            m_outcome.records.resize(kVideosAsked);
        }
        m_outcome.received = m_outcome.records.size();
        for (const VideoRecord& record : m_outcome.records) {
            m_outcome.receivedIds.push_back(record.id);
        }
        if (m_backend) {
            ApplyOnClient(m_outcome.records, request.filters, m_backend->Abilities(), request.now);
        }
        if (m_cancel.load() && !m_outcome.error.Failed()) {
            m_outcome.error.failure = SearchFailure::Cancelled;
        }
        m_finished.store(true);
        if (finished) {
            finished();
        }
    });
}

SearchJob::~SearchJob()
{
    Cancel();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

SearchOutcome SearchJob::Take()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return std::move(m_outcome);
}
