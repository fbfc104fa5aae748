// SPDX-License-Identifier: MIT
#include "search/search_job.h"

// Takes one request through a back-end and shapes the reply in a fixed order, where the ids are
// noted before the client's filters can drop records. It keeps no state of its own and shares only
// the cancel flag with its caller.
SearchOutcome RunSearchJob(const std::shared_ptr<const SearchBackend>& backend,
                           SearchRequest request, const std::atomic<bool>& cancel)
{
    SearchOutcome outcome;
    if (backend) {
        // An order kept from another source that this one cannot give is its own order.
        request.filters.order = OrderFor(backend->Abilities(), request.filters.order);
        outcome = backend->Search(request, cancel);
    } else {
        outcome.error.failure = SearchFailure::Broken;
        outcome.error.detail = "no such source";
    }
    if (outcome.records.size() > kVideosAsked) {
        outcome.records.resize(kVideosAsked);
    }
    outcome.received = outcome.records.size();
    for (const VideoRecord& record : outcome.records) {
        outcome.receivedIds.push_back(record.id);
    }
    if (backend) {
        ApplyOnClient(outcome.records, request.filters, backend->Abilities(), request.now);
    }
    // A cancel seen only after a good reply still makes the outcome Cancelled, while an earlier
    // failure keeps its own reason.
    if (cancel.load() && !outcome.error.Failed()) {
        outcome.error.failure = SearchFailure::Cancelled;
    }
    return outcome;
}
