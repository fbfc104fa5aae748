// SPDX-License-Identifier: MIT
#include "search/youtube_backend.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/json_text.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/yt_dlp.h"
#include "search/api2_backend.h"

namespace {

// Searches YouTube by running search.py as a child process and reading its output as JSON lines.
// YouTubeBackend::Search builds the arguments, with the filters packed by YouTubeFilterCode, and
// RunSearchScript starts a SearchScript, reads its output under a deadline and a size limit and
// has Finish name the reason of a failure. Only a run without an error is parsed by
// ParseSearchLines into records. SearchScript owns the child and its files and goes through Start,
// reading and Finish in that order, once per object.
std::string Text(const QJsonObject& object, const char* key)
{
    return platform::JsonText(object, key);
}

// Gives a JSON number as whole digits, cutting the fraction: 212.7 becomes "212". A missing,
// non-numeric, negative or non-finite value gives empty text; the limit of 9.0e15 stays below
// 2^53, up to which a double holds every whole number exactly, and keeps the cast in range.
std::string Whole(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble()) {
        return {};
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0 || number > 9.0e15) {
        return {};
    }
    return std::to_string(static_cast<long long>(number));
}

}  // namespace

std::string YouTubeFilterCode(const SearchFilters& filters)
{
    // Asks the back-end's own abilities, so that an order it does not offer never reaches the
    // code; no process is started for this.
    const SearchAbilities abilities = YouTubeBackend({}, {}).Abilities();
    SearchFilters own = filters;
    if (!abilities.CanOrder(own.order)) {
        own.order = SearchOrder::Relevance;
    }
    if (!own.Chosen()) {
        return {};
    }
    // A protocol buffer: field 1 the order, field 2 a message of the filters (1 upload date,
    // 2 kind, 3 length).
    QByteArray code;
    // Indexed by the enum's value; a zero leaves the field out, as protocol buffers do with a
    // default.
    constexpr std::array<char, kSearchOrders> kSort = {0, 0, 3, 0, 0, 0, 0};
    if (const char sort = kSort[static_cast<std::size_t>(own.order)]) {
        code.append('\x08').append(sort);
    }
    QByteArray inner;
    constexpr std::array<char, kPublishedFilters> kDate = {0, 2, 3, 4, 5};
    if (const char date = kDate[static_cast<std::size_t>(own.published)]) {
        inner.append('\x08').append(date);
    }
    inner.append('\x10').append('\x01');
    constexpr std::array<char, kDurationFilters> kLength = {0, 1, 3, 2};
    if (const char length = kLength[static_cast<std::size_t>(own.duration)]) {
        inner.append('\x18').append(length);
    }
    // The length fits one byte, as inner holds at most three fields of two bytes. With only the
    // published value of index 1 chosen, inner is 08 02 10 01, code is 12 04 08 02 10 01 and the
    // result "EgQIAhAB".
    code.append('\x12').append(static_cast<char>(inner.size())).append(inner);
    return code.toBase64().toStdString();
}

SearchAbilities YouTubeBackend::Abilities() const
{
    // YouTube stopped ordering its search by upload date and by rating in 2026 (it ignores the
    // codes), and a flat search's videos tell neither: those orders are not offered. Its own
    // short videos are those under 3 minutes.
    SearchAbilities abilities;
    abilities.orders[static_cast<std::size_t>(SearchOrder::MostViewed)] = true;
    abilities.duration = true;
    abilities.published = true;
    abilities.dated = false;
    abilities.rated = false;
    abilities.shortUpTo = std::int64_t{3} * 60;
    return abilities;
}

std::vector<VideoRecord> ParseSearchLines(std::string_view output)
{
    std::vector<VideoRecord> records;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        // Without a final line break end is npos: substr takes the rest as the last line and
        // output becomes empty, which ends the loop.
        const std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        const QJsonDocument document = QJsonDocument::fromJson(
            QByteArray::fromRawData(line.data(), static_cast<qsizetype>(line.size())));
        if (!document.isObject()) {
            continue;
        }
        const QJsonObject video = document.object();
        VideoRecord record;
        record.id = Text(video, "id");
        record.title = Text(video, "title");
        record.lengthSeconds = Whole(video, "duration");
        record.uploadTime = Whole(video, "timestamp");
        record.dateApproximate =
            !record.uploadTime.empty() && video.value(QLatin1String("date_approximate")).toBool();
        record.url = Text(video, "url");
        record.thumbnailUrl = Text(video, "thumbnail");
        if (!platform::IsWebAddress(record.thumbnailUrl)) {
            record.thumbnailUrl.clear();
        }
        if (record.id.empty() || !platform::IsWebAddress(record.url)) {
            continue;
        }
        // A listed link's entries name their site and the extractor of their page.
        const std::string site = Text(video, "site");
        record.type = site.empty() ? "YouTube" : site.substr(0, 100);
        const std::string extractor = Text(video, "ie_key");
        // Otherwise source stays empty, and the session fills in the source that was asked.
        if (!extractor.empty() && extractor.size() <= 100) {
            record.source = "link:" + extractor;
        }
        records.push_back(std::move(record));
    }
    return records;
}

YouTubeBackend::YouTubeBackend(std::string python, std::string cookies)
    : m_python(std::move(python)), m_cookies(std::move(cookies))
{
}

SearchScript::~SearchScript()
{
    m_child.Terminate();
    for (const std::string* file : {&m_errorFile, &m_cookiesCopy}) {
        if (!file->empty()) {
            platform::RemoveFile(*file);
        }
    }
}

SearchError SearchScript::Start(const std::string& python, const std::string& cookieSetting,
                                const std::vector<std::string>& arguments,
                                const SearchRequest& request, bool keepInput)
{
    SearchError error;
    error.host = "YouTube";
    // Set from the beginning, so that each early return below reports a failure; only a started
    // child turns it into None.
    error.failure = SearchFailure::Broken;
    if (request.scratchFolder.empty()) {
        error.detail = "no Workspace to run the search in";
        return error;
    }
    if (m_child.Started()) {
        error.detail = "the search was started twice";
        return error;
    }
    platform::ChildIo io;
    io.keepInput = keepInput;
    // A file of this search's own: a cancelled one is not awaited and may still be ending.
    static std::atomic<unsigned> searches{0};
    // The counter is shared by all searches of the process and atomic, since they may run on
    // different threads: the first gets search-1.err, the next search-2.err.
    io.errorFile = request.scratchFolder + "search-" + std::to_string(++searches) + ".err";
    if (request.payload) {
        const std::string problem = request.payload("search.py");
        if (!problem.empty()) {
            error.detail = problem;
            return error;
        }
    }
    const CookieOptions cookies = PrepareCookies(cookieSetting, request.scratchFolder);
    // Noted before the problem is looked at, so that the destructor removes a copy even when the
    // start ends here.
    m_cookiesCopy = cookies.copy;
    if (!cookies.problem.empty()) {
        error.detail = cookies.problem;
        return error;
    }
    std::vector<std::string> argv = {python, "search.py"};
    for (const std::string& option : cookies.arguments) {
        argv.push_back(option);
    }
    // These come last because they can end with "--" and the words; an option added after them
    // would be read as a word.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    m_errorFile = io.errorFile;
    if (!m_child.Start(argv, request.scratchFolder, io)) {
        error.detail = platform::InterpreterProblem(python);
        return error;
    }
    error.failure = SearchFailure::None;
    return error;
}

SearchError SearchScript::Finish(const platform::ReadWatch& watch, const std::atomic<bool>& cancel,
                                 bool tooLarge)
{
    SearchError error;
    error.host = "YouTube";
    // The output's end comes a moment before the exit; a cancel or a deadline waits no more.
    const bool endedByItself =
        !watch.Interrupted() && m_child.EndsWithin(std::chrono::milliseconds(5000));
    m_child.Terminate();
    const platform::ExitStatus status = m_child.Wait();
    // Read only after Wait, when the child can write no more, so the tail holds its last lines.
    const std::string errors = platform::ReadFileTail(m_errorFile, std::size_t{16} * 1024);

    // The order matters: a child ended by Terminate also lacks a good exit status, so a cancel, a
    // deadline or too much output must be named before the status is judged.
    if (cancel.load()) {
        error.failure = SearchFailure::Cancelled;
    } else if (watch.TimedOut()) {
        error.failure = SearchFailure::TimedOut;
    } else if (tooLarge) {
        error.failure = SearchFailure::TooLarge;
        error.detail = "more than " + std::to_string(kMaxReplyBytes) + " bytes of results";
    } else if (!(endedByItself && status.Success())) {
        const std::string reason = platform::LastErrorLine(errors, "search.py: ");
        // Exit code 1 alone counts as an error of the service; another code, or an end without
        // one, is Broken.
        error.failure =
            status.exited && status.code == 1 ? SearchFailure::ServiceError : SearchFailure::Broken;
        error.detail = reason.empty() ? "the search ended without a result" : reason;
    }
    if (!errors.empty()) {
        qCDebug(lcSearch, "search.py said: %s", errors.c_str());
    }
    return error;
}

SearchError RunSearchScript(const std::string& python, const std::string& cookieSetting,
                            const std::vector<std::string>& arguments, const SearchRequest& request,
                            const std::atomic<bool>& cancel, std::string& output)
{
    SearchScript script;
    output.clear();
    if (SearchError error = script.Start(python, cookieSetting, arguments, request);
        error.Failed()) {
        return error;
    }
    // Declared after script, so it is destroyed first and never outlives the child it watches. The
    // deadline is set up only once the child runs.
    platform::ReadWatch watch(script.Child(), cancel, std::chrono::seconds(kSearchDeadlineSeconds));
    bool tooLarge = false;
    char buffer[16384];
    for (;;) {
        // A short read means that no more output comes: 40000 bytes arrive as 16384, 16384 and
        // 7232.
        const std::size_t n = script.Child().ReadExactly(buffer, sizeof buffer);
        output.append(buffer, n);
        if (output.size() > kMaxReplyBytes) {
            tooLarge = true;
            break;
        }
        if (n < sizeof buffer) {
            break;
        }
    }
    watch.Stop();
    return script.Finish(watch, cancel, tooLarge);
}

SearchOutcome YouTubeBackend::Search(const SearchRequest& request,
                                     const std::atomic<bool>& cancel) const
{
    SearchOutcome outcome;
    std::vector<std::string> arguments;
    // start is the number of videos earlier pages brought; a first page goes without the option.
    if (request.start > 0) {
        arguments.insert(arguments.end(), {"--start", std::to_string(request.start)});
    }
    const std::string code = YouTubeFilterCode(request.filters);
    if (!code.empty()) {
        arguments.insert(arguments.end(), {"--filter", code});
    }
    // "--": words that begin with "-" are words, not options.
    arguments.insert(arguments.end(), {"--", request.words});
    std::string output;
    outcome.error = RunSearchScript(m_python, m_cookies, arguments, request, cancel, output);
    if (!outcome.error.Failed()) {
        outcome.records = ParseSearchLines(output);
        // YouTube tells no total; a full page may have another behind it.
        outcome.more = outcome.records.size() >= 100;
    }
    qCDebug(lcSearch, "YouTube search for '%s': %zu videos; %s", request.words.c_str(),
            outcome.records.size(), DescribeSearchError(outcome.error).c_str());
    return outcome;
}
