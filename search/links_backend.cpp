// SPDX-License-Identifier: MIT
#include "search/links_backend.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <optional>
#include <thread>

#include "platform/http.h"
#include "platform/log.h"
#include "search/api2_backend.h"
#include "search/link_stream.h"
#include "search/peertube_reply.h"
#include "search/youtube_backend.h"

namespace {

// Turns the addresses in a request into rows. Search splits the words into addresses and hands
// them to ListOne, which asks PeerTube's API when an address has a PeerTube shape and goes to
// yt-dlp when the host turns out to be something else. Among several addresses, a YouTube video
// gets a short row from its id and oEmbed title. Two things outlive a search: the verdicts on
// hosts, under m_mutex, and the yt-dlp children, under m_streamsMutex. A child belongs to the
// search that took it until KeepStream puts it back. Fetching, and ending a child, happen outside
// both locks.
struct Answer {
    platform::HttpResult http;
    std::string body;
};

// A failed transfer still gives an Answer, holding whatever body had arrived, so callers have to
// look at the failure and the status before they use the body. The limits point at cancel, which
// must outlive the call.
Answer Fetch(const std::string& address, const std::atomic<bool>& cancel)
{
    platform::HttpLimits limits;
    limits.maxBytes = kMaxReplyBytes;
    limits.deadlineSeconds = kSearchDeadlineSeconds;
    // A host out there may not redirect to this machine or its network.
    limits.publicOnly = !platform::IsLocalHost(platform::HostOf(address));
    limits.cancel = &cancel;
    Answer answer;
    answer.http = platform::HttpFetch(
        address,
        [&answer](const char* data, std::size_t size) {
            answer.body.append(data, size);
            return true;
        },
        limits);
    return answer;
}

/// Why an answer brought nothing to list, as a search says it; None for a 2xx answer.
SearchError ErrorOf(const Answer& answer)
{
    SearchError error;
    error.host = answer.http.host;
    error.httpStatus = answer.http.status;
    error.failure = SearchFailureOf(answer.http.failure);
    error.detail = answer.http.reason;
    // The status is judged only when the transfer itself worked. A 404 with {"detail": "Video not
    // found"} becomes ServiceError with those words; a 502 with an HTML page has no such text and
    // becomes HttpStatus.
    if (!error.Failed() && (answer.http.status < 200 || answer.http.status > 299)) {
        error.detail = PeerTubeErrorText(answer.body);
        error.failure =
            error.detail.empty() ? SearchFailure::HttpStatus : SearchFailure::ServiceError;
    }
    return error;
}

}  // namespace

LinksBackend::Verdict VerdictOf(long status, bool poweredByPeerTube)
{
    // The header is tested first, so that a 429 or 500 that carries it still counts as PeerTube. A
    // 404 without it gives NotPeerTube, which ListPeerTube checks against the host's configuration
    // before it believes it.
    if (poweredByPeerTube) {
        return LinksBackend::Verdict::PeerTube;
    }
    if (status == 0 || status == 429 || status >= 500) {
        return LinksBackend::Verdict::Unknown;
    }
    return LinksBackend::Verdict::NotPeerTube;
}

void DropInwardPictures(std::vector<VideoRecord>& records, const std::string& listed)
{
    if (platform::IsLocalHost(platform::HostOf(listed))) {
        return;
    }
    for (VideoRecord& record : records) {
        // The row's page address decides, not the picture's own. The row stays in the list and
        // loses only its picture.
        if (platform::IsLocalHost(platform::HostOf(record.url))) {
            record.thumbnailUrl.clear();
        }
    }
}

LinksBackend::LinksBackend(std::string python, std::string cookies)
    : m_python(std::move(python)), m_cookies(std::move(cookies))
{
}

// The children are moved out without taking m_streamsMutex, so no search may still be running on
// this back-end.
LinksBackend::~LinksBackend()
{
    // Ending a child waits for it a moment, never on the thread that lets the back-end go
    // (the window's, when the settings change). Its input ends now, so that it ends by itself
    // even if Korvana does first.
    std::vector<std::unique_ptr<LinkStream>> streams = std::move(m_streams);
    if (streams.empty()) {
        return;
    }
    for (const auto& stream : streams) {
        stream->Leave();
    }
    // The thread owns the children through its capture and touches nothing of this object, which
    // may be gone before they have ended.
    std::thread([ending = std::move(streams)]() mutable { ending.clear(); }).detach();
}

SearchOutcome LinksBackend::Search(const SearchRequest& request,
                                   const std::atomic<bool>& cancel) const
{
    const LinksRead read = LinksIn(request.words);
    SearchOutcome outcome;
    // One refused word refuses the whole text. httpStatus carries the LinkRefusal here and no HTTP
    // status: TooLong arrives as 3.
    if (read.refusal != LinkRefusal::None) {
        outcome.error.failure = SearchFailure::NotLinks;
        outcome.error.detail = read.refused;
        outcome.error.httpStatus = static_cast<long>(read.refusal);
        return outcome;
    }
    // A lone address keeps the request's start, so it can be paged, and its child may be kept. A
    // lone YouTube video goes this way too, not through YouTubeRow.
    if (read.addresses.size() == 1) {
        return ListOne(read.addresses.front(), request, cancel, true);
    }
    // Several addresses: what each points at, its first page; the first failure is said,
    // after the rows of those that answered.
    SearchRequest first = request;
    first.start = 0;
    for (const std::string& address : read.addresses) {
        // Looked at before each address: the rows gathered so far are returned, and Cancelled
        // replaces a failure noted for an earlier address.
        if (cancel.load()) {
            outcome.error.failure = SearchFailure::Cancelled;
            break;
        }
        // Tested before ListOne, so that no child is started for it. YouTubeRow reports no
        // failure: without a title the row is still there, named by its id.
        if (const std::string id = YouTubeVideoId(address); !id.empty()) {
            outcome.records.push_back(YouTubeRow(id, cancel));
            continue;
        }
        SearchOutcome one = ListOne(address, first, cancel, false);
        // Rows follow the order of the addresses and are not compared with each other: one video
        // given by two different addresses makes two rows.
        for (VideoRecord& record : one.records) {
            outcome.records.push_back(std::move(record));
        }
        outcome.gone += one.gone;
        if (one.error.Failed() && !outcome.error.Failed()) {
            outcome.error = one.error;
        }
    }
    // The sum is known only if every address answered. Lists of 1, 100 and 4 rows give 105; with
    // one failure among them the total is -1, unknown.
    outcome.total = outcome.error.Failed() ? -1 : static_cast<std::int64_t>(outcome.records.size());
    return outcome;
}

SearchOutcome LinksBackend::ListOne(const std::string& address, const SearchRequest& request,
                                    const std::atomic<bool>& cancel, bool keep) const
{
    const Link link = LinkOf(address);
    // The shape alone proves nothing, since any site may use /c/NAME. Only a firm "not PeerTube"
    // leads on to yt-dlp; a host that is busy or silent has its failure returned from here.
    if (link.kind != LinkKind::Other) {
        bool notPeerTube = false;
        SearchOutcome outcome = ListPeerTube(link, request, cancel, notPeerTube);
        if (!notPeerTube) {
            return outcome;
        }
    }
    return ListThroughYtDlp(address, request, cancel, keep);
}

SearchOutcome LinksBackend::ListPeerTube(const Link& link, const SearchRequest& request,
                                         const std::atomic<bool>& cancel, bool& notPeerTube) const
{
    SearchOutcome outcome;
    const Answer answer = Fetch(PeerTubeListAddress(link, request.start), cancel);
    Verdict verdict = VerdictOf(answer.http.status, answer.http.poweredByPeerTube);
    // The second question is asked only when the first answer speaks against PeerTube. If the
    // configuration then tells nothing, the verdict is Unknown and the first answer is still read
    // below: a 200 is parsed, and ends as NotAResult if it does not fit.
    if (verdict == Verdict::NotPeerTube) {
        // The header may have been dropped on the way: the host's own configuration tells.
        verdict = HostVerdict(link.host, cancel);
    }
    if (verdict == Verdict::NotPeerTube) {
        notPeerTube = true;
        return outcome;
    }
    outcome.error = ErrorOf(answer);
    // A cancelled transfer may look like a network failure or even a finished answer, so the flag
    // has the last word.
    if (cancel.load()) {
        outcome.error.failure = SearchFailure::Cancelled;
    }
    if (outcome.error.Failed()) {
        return outcome;
    }
    std::optional<std::vector<VideoRecord>> records;
    if (link.kind == LinkKind::PeerTubeVideo) {
        if (auto record = ParsePeerTubeVideo(answer.body, link.host)) {
            records.emplace(1, std::move(*record));
            outcome.total = 1;
        }
    } else if (link.kind == LinkKind::PeerTubePlaylist) {
        records = ParsePeerTubePlaylist(answer.body, link.host, &outcome.total, &outcome.gone);
    } else {
        records = ParsePeerTubeVideos(answer.body, link.host, &outcome.total);
    }
    // Nothing means the answer had the wrong shape, or that the single video had no id or web
    // address. An empty vector is a valid answer, as from a channel without videos.
    if (!records) {
        outcome.error.failure = SearchFailure::NotAResult;
        return outcome;
    }
    outcome.records = std::move(*records);
    for (VideoRecord& record : outcome.records) {
        // The same form as PeerTubeBackend::Name() gives. For a remote handle, link.host is the
        // handle's own host, not that of the address given.
        record.source = "peertube:" + link.host;
    }
    // A channel's or playlist's total counts its elements, the gone ones too.
    const std::size_t reached = request.start + outcome.records.size() + outcome.gone;
    // With start 100, 97 videos and 3 gone ones reach 200. If the total is 200 the list ends
    // there; without the gone ones, 197 would promise another page. When the total is unknown, a
    // full page of 100 suggests more.
    outcome.more = link.kind != LinkKind::PeerTubeVideo && !outcome.records.empty() &&
                   (outcome.total >= 0 ? reached < static_cast<std::size_t>(outcome.total)
                                       : outcome.records.size() >= 100);
    qCDebug(lcSearch, "PeerTube link %s: %zu videos, %zu gone; %s", link.address.c_str(),
            outcome.records.size(), outcome.gone, DescribeSearchError(outcome.error).c_str());
    return outcome;
}

VideoRecord LinksBackend::YouTubeRow(const std::string& id, const std::atomic<bool>& cancel) const
{
    VideoRecord record;
    record.id = id;
    // Whatever form was given (youtu.be, /shorts/, /embed/), the row gets the one watch address.
    record.url = "https://www.youtube.com/watch?v=" + id;
    record.thumbnailUrl = "https://i.ytimg.com/vi/" + id + "/hqdefault.jpg";
    record.type = "YouTube";
    record.source = "link:Youtube";
    // The video's address travels as a parameter of another address, so its own ':', '/', '?' and
    // '=' have to be encoded.
    const Answer answer =
        Fetch(m_oembed + "?format=json&url=" + platform::PercentEncode(record.url), cancel);
    if (answer.http.failure == platform::HttpFailure::None && answer.http.status == 200) {
        const QJsonObject about =
            QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
        // A body that is no JSON, or a title that is no string, ends as an empty title and so as
        // the id. The cut counts UTF-16 units before the conversion, so the UTF-8 text can be
        // longer than 500 bytes.
        record.title = about.value(QLatin1String("title")).toString().left(500).toStdString();
    }
    // Private, deleted, or no answer: the id names it until its download reads the page.
    if (record.title.empty()) {
        record.title = id;
    }
    return record;
}

LinksBackend::Verdict LinksBackend::HostVerdict(const std::string& host,
                                                const std::atomic<bool>& cancel) const
{
    {
        // The lock covers the lookup only, as the request below can take as long as its deadline.
        // Two searches may therefore ask the same host at once; the later answer stands.
        const std::lock_guard lock(m_mutex);
        const auto known = m_peerTubeHosts.find(host);
        if (known != m_peerTubeHosts.end()) {
            return known->second ? Verdict::PeerTube : Verdict::NotPeerTube;
        }
    }
    const Answer answer = Fetch(host + "/api/v1/config", cancel);
    Verdict verdict = VerdictOf(answer.http.status, answer.http.poweredByPeerTube);
    if (verdict == Verdict::NotPeerTube && answer.http.status == 200) {
        // PeerTube's configuration names its instance, whatever the headers say.
        const QJsonObject config =
            QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
        // Both fields are required, so that some other service's JSON at the same path does not
        // pass for PeerTube.
        if (config.value(QLatin1String("instance")).isObject() &&
            config.value(QLatin1String("serverVersion")).isString()) {
            verdict = Verdict::PeerTube;
        }
    }
    // Unknown is not stored, so a host that was busy is asked again next time. A stored verdict
    // holds for as long as this back-end lives.
    if (verdict != Verdict::Unknown) {
        const std::lock_guard lock(m_mutex);
        m_peerTubeHosts[host] = verdict == Verdict::PeerTube;
    }
    return verdict;
}

std::unique_ptr<LinkStream> LinksBackend::TakeStream(const std::string& address,
                                                     std::size_t start) const
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<LinkStream>> done;
    std::unique_ptr<LinkStream> found;
    {
        const std::lock_guard lock(m_streamsMutex);
        for (auto it = m_streams.begin(); it != m_streams.end();) {
            // At most one child is taken; a second one for the same address falls to the next
            // branch and is ended.
            if (!found && (*it)->Follows(address, start, now)) {
                found = std::move(*it);
            } else if ((*it)->Address() == address || now - (*it)->LastUse() >= LinkStream::kIdle ||
                       !(*it)->Running()) {
                // Superseded by this request's child, idle too long, or gone.
                done.push_back(std::move(*it));
            }
            // Both branches above leave a null pointer in the slot when they move a child out, and
            // that is what marks the slot for erasing.
            it = *it ? it + 1 : m_streams.erase(it);
        }
    }
    return found;  // those done with end here, outside the lock
}

void LinksBackend::KeepStream(std::unique_ptr<LinkStream> stream) const
{
    // Declared before the lock, so it is destroyed after the lock is released: ending a child can
    // take a moment and must not hold up other searches.
    std::unique_ptr<LinkStream> oldest;
    const std::lock_guard lock(m_streamsMutex);
    m_streams.push_back(std::move(stream));
    // Each call adds one child, so removing one is enough: with two kept, a third makes 3 > 2 and
    // one leaves.
    if (m_streams.size() > kKeptStreams) {
        const auto least = std::min_element(
            m_streams.begin(), m_streams.end(),
            [](const auto& a, const auto& b) { return a->LastUse() < b->LastUse(); });
        // Moved out before the erase, which would otherwise end the child under the lock.
        oldest = std::move(*least);
        m_streams.erase(least);
    }
}

SearchOutcome LinksBackend::ListThroughYtDlp(const std::string& address,
                                             const SearchRequest& request,
                                             const std::atomic<bool>& cancel, bool keep) const
{
    if (keep) {
        std::optional<SearchOutcome> page;
        std::unique_ptr<LinkStream> stream = TakeStream(address, request.start);
        if (stream) {
            page = stream->Next(request, cancel);
        }
        // Assigning the new child also ends one that was taken but could not go on.
        if (!page) {
            // None goes on from here, or the one that did had gone: a new child, from start.
            stream = std::make_unique<LinkStream>(m_python, m_cookies, address);
            page = stream->Start(request, cancel);
        }
        // After a failure, or when the child is no longer open, it is not kept and ends as this
        // function returns.
        if (!page->error.Failed() && stream->Open()) {
            KeepStream(std::move(stream));
        }
        return std::move(*page);
    }
    std::vector<std::string> arguments = {"--link"};
    if (request.start > 0) {
        arguments.insert(arguments.end(), {"--start", std::to_string(request.start)});
    }
    // What follows "--" is read as an address, never as an option.
    arguments.insert(arguments.end(), {"--", address});
    std::string output;
    SearchOutcome outcome;
    const SearchError error =
        RunSearchScript(m_python, m_cookies, arguments, request, cancel, output);
    if (!error.Failed()) {
        outcome = LinkPageOf(output, address);
    }
    // Set after LinkPageOf, whose result replaces the whole outcome.
    outcome.error = error;
    outcome.error.host = platform::HostOf(address);
    qCDebug(lcSearch, "link %s through yt-dlp: %zu videos; %s", address.c_str(),
            outcome.records.size(), DescribeSearchError(outcome.error).c_str());
    return outcome;
}
