// SPDX-License-Identifier: MIT
#include "download/transfer_event.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>

#include "download/json_fields.h"
#include "download/native_transfer.h"
#include "download/progress.h"
#include "platform/http.h"

namespace {

/// Of an unknown kind's name, what the log is given.
constexpr qsizetype kKindShown = 40;

// Joins several lambdas into one visitor for std::visit by inheriting the call operator of each.
// With no catch-all lambda among them, an event type that none accepts does not compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} take its base types from the lambdas, whose types cannot be written out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

/// A fragment as the downloader names it: {"url": ..., "range": "FIRST-LAST"}, the range
/// left out for a whole answer; nothing for no web address or a range that is none.
std::optional<MediaFragment> FragmentOf(const QJsonObject& object)
{
    MediaFragment fragment;
    fragment.url = object.value(QStringLiteral("url")).toString().toStdString();
    if (!platform::IsWebAddress(fragment.url)) {
        return std::nullopt;
    }
    const QJsonValue range = object.value(QStringLiteral("range"));
    // Only a missing key means a whole answer. A range that is there but is no string reads as
    // empty text, has no dash, and is refused below.
    if (range.isUndefined()) {
        return fragment;
    }
    const std::string text = range.toString().toStdString();
    const std::size_t dash = text.find('-');
    // Fifteen digits at most keep std::stoll far from overflow, so it cannot throw; whatever is
    // refused becomes -1, which the range check turns down. Signs and spaces are refused too.
    const auto number = [](const std::string& digits) -> long long {
        if (digits.empty() || digits.size() > 15 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            return -1;
        }
        return std::stoll(digits);
    };
    if (dash == std::string::npos) {
        return std::nullopt;
    }
    // Split at the first dash: "0-1023" gives 0 and 1023, while "5-" gives 5 and -1 and "5-3-9"
    // gives 5 and -1, both refused. Equal ends pass.
    fragment.first = number(text.substr(0, dash));
    fragment.last = number(text.substr(dash + 1));
    if (fragment.first < 0 || fragment.last < fragment.first) {
        return std::nullopt;
    }
    return fragment;
}

/// The media file as the downloader named it; a refusal in the words the user reads.
TransferEvent MediaOf(const QJsonObject& object)
{
    // Filled step by step, but returned only when every check has passed: the first bad part makes
    // the whole event a TransferFailed, so no half-read request leaves here.
    MediaFound found;
    MediaRequest& media = found.request;
    media.url = object.value(QStringLiteral("url")).toString().toStdString();
    if (!platform::IsWebAddress(media.url)) {
        return TransferFailed{FailureCause::Unknown,
                              "the downloader named no web address for the video"};
    }
    // A missing or mistyped list reads as an empty array, so headers are optional; fragments below
    // work the same way.
    for (const QJsonValue header : object.value(QStringLiteral("headers")).toArray()) {
        std::string line = header.toString().toStdString();
        // What the downloader names is sent as it is: a line break in it would be a header
        // of its own making.
        if (!IsHeaderLine(line)) {
            return TransferFailed{FailureCause::Unknown,
                                  "the downloader named a header that cannot be sent"};
        }
        media.headers.push_back(std::move(line));
    }
    const QJsonArray fragments = object.value(QStringLiteral("fragments")).toArray();
    // Counted before any is read, so an overlong list is refused without building its fragments.
    if (static_cast<std::size_t>(fragments.size()) > kMostFragments) {
        return TransferFailed{FailureCause::Unknown,
                              "the downloader named more fragments than Korvana fetches"};
    }
    // An entry that is no object becomes an empty one, with an empty address for FragmentOf to
    // judge. The order of the list is kept.
    for (const QJsonValue value : fragments) {
        std::optional<MediaFragment> fragment = FragmentOf(value.toObject());
        if (!fragment) {
            return TransferFailed{FailureCause::Unknown,
                                  "the downloader named a fragment that cannot be fetched"};
        }
        media.fragments.push_back(std::move(*fragment));
    }
    media.unlabelled = object.value(QStringLiteral("unlabelled")).toBool();
    const QJsonObject finish = object.value(QStringLiteral("finish")).toObject();
    if (!finish.isEmpty()) {
        // Passed on as compact JSON text; none of its fields is read here. Without a finish
        // object, or with an empty one, the request's own value stays.
        media.finish = QJsonDocument(finish).toJson(QJsonDocument::Compact).toStdString();
    }
    return found;
}

std::string TextOf(const QJsonObject& object, const char* key)
{
    // A missing key or a value that is no string gives an empty string, so an event can carry
    // empty text without being refused.
    return object.value(QLatin1String(key)).toString().toStdString();
}

}  // namespace

std::optional<double> TransferProgress::Percent() const
{
    // A total of 0 or -1 fails this test, which also keeps the division from zero. Done is capped
    // at the total: 50 of 200 gives 25, and 250 of 200 gives 100, not 125.
    if (total > 0 && done >= 0) {
        return 100.0 * static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    }
    if (!line.empty()) {
        return ProgressPercent(line);
    }
    return std::nullopt;
}

const char* KindName(const TransferEvent& event)
{
    // The same words that TransferEventFromLine compares with; a kind renamed in one place must be
    // renamed in the other.
    return std::visit(Overloaded{
                          [](const TransferProgress&) { return "progress"; },
                          [](const TransferStep&) { return "step"; },
                          [](const FileChangedOnServer&) { return "changed"; },
                          [](const MediaFound&) { return "media"; },
                          [](const TransferSaved&) { return "done"; },
                          [](const TransferFailed&) { return "failed"; },
                          [](const DownloaderReady&) { return "ready"; },
                      },
                      event);
}

bool EndsTransfer(const TransferEvent& event)
{
    // MediaFound counts as an end although no file is saved yet: it carries a request still to be
    // fetched. A step, a change on the server or a ready message leaves the transfer open.
    return std::holds_alternative<TransferSaved>(event) ||
           std::holds_alternative<TransferFailed>(event) ||
           std::holds_alternative<MediaFound>(event);
}

// Gives nothing, with the reason in why, only for a line that cannot be read as an event; on
// success why is left untouched. A media event with bad contents still returns an event, the
// TransferFailed from MediaOf.
std::optional<TransferEvent> TransferEventFromLine(std::string_view line, std::string& why)
{
    // Checked before parsing, so an overlong line is never copied or parsed.
    if (line.size() > kLongestEventLine) {
        why = "a line of " + std::to_string(line.size()) + " bytes";
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
    // Valid JSON is not enough: an array at the top is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        why = "no JSON object";
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QString kind = object.value(QStringLiteral("event")).toString();
    if (kind == QLatin1String("progress")) {
        TransferProgress progress;
        // A missing count reads as 0, and a negative one is raised to 0.
        progress.done = std::max(0LL, WholeNumber(object.value(QStringLiteral("done")).toDouble()));
        const QJsonValue total = object.value(QStringLiteral("total"));
        progress.total = total.isDouble() ? std::max(-1LL, WholeNumber(total.toDouble())) : -1;
        return progress;
    }
    if (kind == QLatin1String("step")) {
        return TransferStep{TextOf(object, "step")};
    }
    if (kind == QLatin1String("changed")) {
        return FileChangedOnServer{};
    }
    if (kind == QLatin1String("media")) {
        return MediaOf(object);
    }
    if (kind == QLatin1String("done")) {
        return TransferSaved{TextOf(object, "file"), TextOf(object, "converted")};
    }
    if (kind == QLatin1String("failed")) {
        // The downloaders give words only: whoever takes them reads them for a cause.
        return TransferFailed{FailureCause::Unknown, TextOf(object, "reason")};
    }
    if (kind == QLatin1String("ready")) {
        return DownloaderReady{TextOf(object, "version")};
    }
    // Cut to kKindShown characters, since the name comes from outside and may be long; a line
    // without an event key shows empty quotes.
    why = "an event of no known kind (\"" + kind.left(kKindShown).toStdString() + "\")";
    return std::nullopt;
}
