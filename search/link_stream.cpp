// SPDX-License-Identifier: MIT
#include "search/link_stream.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/http.h"
#include "platform/log.h"
#include "search/api2_backend.h"
#include "search/links.h"
#include "search/links_backend.h"
#include "search/search_job.h"

namespace {

// Walks one address's video list page by page through a child process that is kept between pages.
// Start launches the child and has to come before Next; both go through ReadPage, which writes a
// count to the child's input and collects output until PageEnded sees the summary line. LinkPageOf
// then turns that text into rows and totals. Between pages, m_handed, m_open and m_lastUse hold
// the place, and Follows checks a request against them. A page cut short closes the stream.
constexpr std::string_view kSummaryStart = R"({"total": )";

/// The summary line search.py --link ends a page with.
void ReadSummary(std::string_view output, SearchOutcome& outcome)
{
    // Stepping back over the final newline lets rfind find the one before the last line, not the
    // one that ends it.
    const std::size_t end = output.find_last_not_of('\n');
    if (end == std::string_view::npos) {
        return;
    }
    const std::size_t start = output.rfind('\n', end);
    const std::string_view line =
        output.substr(start == std::string_view::npos ? 0 : start + 1, end + 1);
    const QJsonObject summary =
        QJsonDocument::fromJson(QByteArray(line.data(), static_cast<qsizetype>(line.size())))
            .object();
    // A last line without "more" is no summary, so the outcome keeps its defaults.
    if (summary.contains(QLatin1String("more"))) {
        outcome.more = summary.value(QLatin1String("more")).toBool();
        // A missing or null total becomes -1, the mark for unknown; the upper bound keeps the cast
        // to an integer in range.
        const double total = summary.value(QLatin1String("total")).toDouble(-1);
        outcome.total = total >= 0 && total < 1e12 ? static_cast<std::int64_t>(total) : -1;
        const std::string playlist =
            summary.value(QLatin1String("playlist")).toString().toStdString();
        if (platform::IsWebAddress(playlist) && playlist.size() <= kLongestLink) {
            outcome.playlist = playlist;
        }
    }
}

}  // namespace

SearchOutcome LinkPageOf(std::string_view output, const std::string& address)
{
    SearchOutcome outcome;
    outcome.records = ParseSearchLines(output);
    DropInwardPictures(outcome.records, address);
    ReadSummary(output, outcome);
    return outcome;
}

bool PageEnded(std::string_view output, std::size_t& from)
{
    for (std::size_t end = output.find('\n', from); end != std::string_view::npos;
         end = output.find('\n', from)) {
        const bool summary = output.substr(from, kSummaryStart.size()) == kSummaryStart;
        // Moves only past a finished line: a summary of which half has arrived is looked at again
        // from its start on the next call.
        from = end + 1;
        if (summary) {
            return true;
        }
    }
    return false;
}

LinkStream::LinkStream(std::string python, std::string cookies, std::string address)
    : m_python(std::move(python)), m_cookies(std::move(cookies)), m_address(std::move(address))
{
}

LinkStream::~LinkStream()
{
    // At the end of its requests it ends by itself, sooner than a signal's grace.
    Leave();
    m_script.Child().EndsWithin(std::chrono::milliseconds(500));
}

SearchOutcome LinkStream::Start(const SearchRequest& request, const std::atomic<bool>& cancel)
{
    std::vector<std::string> arguments = {"--link", "--serve"};
    if (request.start > 0) {
        arguments.insert(arguments.end(), {"--start", std::to_string(request.start)});
    }
    arguments.insert(arguments.end(), {"--", m_address});
    // ReadPage adds the rows it reads to this: a start of 100 and 100 rows make 200, the start
    // Follows then accepts.
    m_handed = request.start;
    SearchOutcome outcome;
    outcome.error = m_script.Start(m_python, m_cookies, arguments, request, true);
    if (outcome.error.Failed()) {
        // ReadPage, which otherwise fills in the host, is not reached on this path.
        outcome.error.host = platform::HostOf(m_address);
        return outcome;
    }
    bool answered = false;
    return ReadPage(request, cancel, answered);
}

std::optional<SearchOutcome> LinkStream::Next(const SearchRequest& request,
                                              const std::atomic<bool>& cancel)
{
    bool answered = false;
    SearchOutcome outcome = ReadPage(request, cancel, answered);
    // Only a child that sent no byte at all is worth replacing. After a cancel or a timeout the
    // outcome goes back as it is, so that no second wait begins.
    if (!answered && !cancel.load() && outcome.error.failure != SearchFailure::TimedOut) {
        return std::nullopt;
    }
    return outcome;
}

bool LinkStream::Follows(const std::string& address, std::size_t start,
                         std::chrono::steady_clock::time_point now) const
{
    return m_open && address == m_address && start == m_handed && now - m_lastUse < kIdle &&
           m_script.Child().Running();
}

SearchOutcome LinkStream::ReadPage(const SearchRequest& request, const std::atomic<bool>& cancel,
                                   bool& answered)
{
    // Closed until a whole page proves otherwise, so every failing path below leaves a stream that
    // Follows turns down.
    m_open = false;
    SearchOutcome outcome;
    platform::ChildProcess& child = m_script.Child();
    platform::ReadWatch watch(child, cancel, std::chrono::seconds(kSearchDeadlineSeconds));
    std::string output;
    bool ended = false;
    bool tooLarge = false;
    if (!cancel.load() &&
        child.WriteInput(std::to_string(kVideosAsked) + "\n", std::chrono::seconds(5))) {
        char buffer[16384];
        std::size_t from = 0;
        while (!ended && !tooLarge) {
            const std::size_t n = child.ReadSome(buffer, sizeof buffer);
            if (n == 0) {
                break;
            }
            answered = true;
            output.append(buffer, n);
            tooLarge = output.size() > kMaxReplyBytes;
            // from lives across the reads, so finished lines are not searched again with each new
            // chunk.
            ended = PageEnded(output, from);
        }
    }
    watch.Stop();
    // A page that came whole as it was cancelled is not handed out: the child goes with it.
    ended = ended && !cancel.load();
    if (!ended || tooLarge) {
        // Cut short: the child goes, and the next page starts afresh.
        outcome.error = m_script.Finish(watch, cancel, tooLarge);
        // Without this, a child that stopped before its summary line yet reported no failure would
        // pass for an empty list.
        if (!outcome.error.Failed()) {
            outcome.error.failure = SearchFailure::Broken;
            outcome.error.detail = "the search ended without a result";
        }
    } else {
        outcome = LinkPageOf(output, m_address);
        m_handed += outcome.records.size();
        m_open = outcome.more;
        m_lastUse = std::chrono::steady_clock::now();
    }
    outcome.error.host = platform::HostOf(m_address);
    qCDebug(lcSearch, "link %s through yt-dlp's kept child, from %zu: %zu videos; %s",
            m_address.c_str(), request.start, outcome.records.size(),
            DescribeSearchError(outcome.error).c_str());
    return outcome;
}
