// SPDX-License-Identifier: MIT
#include "search/api2_backend.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/files.h"
#include "platform/http.h"
#include "platform/log.h"
#include "search/reply_parser.h"
#include "search/reply_text.h"

Api2Backend::Api2Backend(std::string host, std::string developerKey)
    : m_host(std::move(host)), m_developerKey(std::move(developerKey))
{
}

std::string SearchAddress(const std::string& host, const std::string& developerKey,
                          const std::string& words, int page)
{
    return "http://" + host + "/api2_rest" + "?method=youtube.videos.list_by_tag" +
           "&dev_id=" + developerKey + "&tag=" + platform::PercentEncode(words) + "&per_page=100" +
           (page > 1 ? "&page=" + std::to_string(page) : std::string());
}

SearchOutcome Api2Backend::Search(const SearchRequest& request,
                                  const std::atomic<bool>& cancel) const
{
    SearchOutcome outcome;
    ReplyReader reader;
    platform::HttpLimits limits;
    limits.maxBytes = kMaxReplyBytes;
    limits.deadlineSeconds = kSearchDeadlineSeconds;
    // A service out there may not redirect the search to this machine or its network.
    limits.publicOnly = !platform::IsLocalHost(m_host);
    limits.cancel = &cancel;
    const platform::HttpResult http = platform::HttpFetch(
        SearchAddress(m_host, m_developerKey, request.words, request.page),
        [&reader](const char* data, std::size_t size) { return reader.Feed(data, size); }, limits);
    reader.Finish();
    outcome.replyText = reader.Text();

    SearchError& error = outcome.error;
    error.host = http.host;
    error.httpStatus = http.status;
    error.failure = SearchFailureOf(http.failure);
    error.detail = http.reason;
    if (error.failure == SearchFailure::Cancelled || error.failure == SearchFailure::TooLarge) {
        outcome.replyText.clear();
        return outcome;
    }

    // The reply goes through the Workspace as the search's scratch file, as it always has. A
    // file that cannot be written whole would list nothing, or part, as if that were all.
    bool written = false;
    const std::string file = request.scratchFolder + "search.xml";
    // One search at a time has the file: a cancelled search is not awaited and may still be
    // on its last steps when the next one arrives here.
    static std::mutex scratch;
    const std::lock_guard hold(scratch);
    if (!request.scratchFolder.empty()) {
        written = platform::WriteWholeFile(file, outcome.replyText);
        const int writeError = errno;
        if (written) {
            outcome.records = ParseReplyFile(file);
        } else if (!error.Failed()) {
            error.failure = SearchFailure::Broken;
            error.detail = "search.xml could not be written in " + request.scratchFolder + " (" +
                           std::strerror(writeError) + ")";
        }
        platform::RemoveFile(file);
    } else if (!error.Failed()) {
        error.failure = SearchFailure::Broken;
        error.detail = "there is no private folder for the search in " + platform::TempFolder();
    }

    if (!error.Failed()) {
        if (http.status < 200 || http.status > 299) {
            error.failure = SearchFailure::HttpStatus;
        } else {
            const ReplyStatus status = InspectReply(outcome.replyText);
            // Another root is no search result unless it brought videos all the same.
            if (!status.isDocument || (status.root != "ut_response" && outcome.records.empty())) {
                error.failure = SearchFailure::NotAResult;
            } else if (status.failed) {
                error.failure = SearchFailure::ServiceError;
                error.detail = status.errorText;
            } else {
                outcome.total = status.total;
                // A full page may have another behind it; the total, where the reply has one,
                // says for sure.
                const std::size_t reached = request.start + outcome.records.size();
                outcome.more =
                    outcome.records.size() >= 100 &&
                    (status.total < 0 || reached < static_cast<std::size_t>(status.total));
            }
        }
    }
    qCDebug(lcSearch, "api2 search for '%s': %zu videos; %s", request.words.c_str(),
            outcome.records.size(), DescribeSearchError(error).c_str());
    return outcome;
}
