// SPDX-License-Identifier: MIT
#include "download/download_store.h"
#include "platform/settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>
#include <map>
#include <numeric>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "download/downloader_child.h"
#include "download/json_fields.h"
#include "platform/c_runtime.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/qt_text.h"

namespace {

constexpr int kFileVersion = 1;
constexpr std::array<const char*, kDownloadStateCount> kStateKeys = {
    "queued", "downloading", "paused", "failed", "done", "cancelled", "needs-account"};

}  // namespace

std::string CutText(std::string text, int chars)
{
    if (text.size() <= static_cast<std::size_t>(std::max(chars, 0))) {
        return text;  // no more characters than bytes: nothing to count
    }
    int seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == chars) {
            text.resize(i);
            break;
        }
    }
    return text;
}

DownloadItem Bounded(DownloadItem item)
{
    item.title = CutText(std::move(item.title), kMaxTitleChars);
    item.reason = CutText(std::move(item.reason), kMaxReasonChars);
    item.user = CutText(std::move(item.user), kMaxUserChars);
    item.source = CutText(std::move(item.source), kMaxUserChars);
    item.extractor = CutText(std::move(item.extractor), kMaxUserChars);
    item.videoId = CutText(std::move(item.videoId), kMaxUserChars);
    item.url = CutText(std::move(item.url), kMaxAddressChars);
    item.target = CutText(std::move(item.target), kMaxAddressChars);
    item.savedPath = CutText(std::move(item.savedPath), kMaxAddressChars);
    item.keptPath = CutText(std::move(item.keptPath), kMaxAddressChars);
    item.convertedFrom = CutText(std::move(item.convertedFrom), kMaxUserChars);
    if (!IsResolutionCap(item.maxResolution) || item.format != DownloadFormat::Mp4) {
        item.maxResolution = 0;  // a cap no downloader takes would fail the row
    }
    return item;
}

namespace {

QJsonObject ItemToJson(const DownloadItem& item)
{
    QJsonObject o;
    o[QStringLiteral("id")] = QString::number(item.id);
    o[QStringLiteral("title")] = Q(item.title);
    o[QStringLiteral("source")] = Q(item.source);
    o[QStringLiteral("extractor")] = Q(item.extractor);
    o[QStringLiteral("videoId")] = Q(item.videoId);
    o[QStringLiteral("url")] = Q(item.url);
    o[QStringLiteral("target")] = Q(item.target);
    o[QStringLiteral("format")] = QLatin1String(ExtensionOf(item.format));
    o[QStringLiteral("login")] = item.login;
    o[QStringLiteral("user")] = Q(item.user);
    o[QStringLiteral("state")] = QLatin1String(kStateKeys[static_cast<std::size_t>(item.state)]);
    o[QStringLiteral("reason")] = Q(item.reason);
    if (item.cause != FailureCause::Unknown) {
        o[QStringLiteral("cause")] = QLatin1String(CauseName(item.cause));
    }
    o[QStringLiteral("savedPath")] = Q(item.savedPath);
    if (!item.keptPath.empty()) {
        o[QStringLiteral("keptPath")] = Q(item.keptPath);
    }
    o[QStringLiteral("done")] = static_cast<double>(item.done);
    o[QStringLiteral("total")] = static_cast<double>(item.total);
    o[QStringLiteral("finishedAt")] = static_cast<double>(item.finishedAt);
    if (item.maxResolution > 0) {
        o[QStringLiteral("res")] = item.maxResolution;
    }
    if (!item.convertedFrom.empty()) {
        o[QStringLiteral("convertedFrom")] = Q(item.convertedFrom);
    }
    if (item.notBefore > 0) {
        o[QStringLiteral("notBefore")] = static_cast<double>(item.notBefore);
    }
    return o;
}

/// A row as the file has it; nothing for one that cannot be told apart or placed.
std::optional<DownloadItem> ItemFromJson(JsonFields o)
{
    DownloadItem item;
    const JsonField* id = o.Find("id");
    const bool ok =
        id != nullptr && id->kind == JsonField::Kind::String && !id->text.empty() &&
        std::from_chars(id->text.data(), id->text.data() + id->text.size(), item.id).ptr ==
            id->text.data() + id->text.size();
    const std::string state = o.Text("state");
    const auto found = std::find(kStateKeys.begin(), kStateKeys.end(), state);
    if (!ok || item.id == 0 || item.id >= kLargestRowId || found == kStateKeys.end()) {
        return std::nullopt;
    }
    item.state = static_cast<DownloadState>(found - kStateKeys.begin());
    item.title = o.Take("title");
    item.source = StableSource(o.Take("source"));
    item.extractor = o.Take("extractor");
    item.videoId = o.Take("videoId");
    item.url = o.Take("url");
    item.target = o.Take("target");
    item.format = FormatNamed(o.Text("format")).value_or(DownloadFormat::Flv);
    item.login = o.Flag("login");
    item.user = o.Take("user");
    item.reason = o.Take("reason");
    // Lists of earlier versions kept the words alone: what they name is found in them once.
    const std::string cause = o.Text("cause");
    item.cause = cause.empty() ? ClassifyFailure(item.reason).cause : CauseNamed(cause);
    item.savedPath = o.Take("savedPath");
    item.keptPath = o.Take("keptPath");
    item.done = WholeNumber(o.Number("done"));
    item.total = WholeNumber(o.Number("total", -1));
    item.finishedAt = WholeNumber(o.Number("finishedAt"));
    item.maxResolution = static_cast<int>(WholeNumber(o.Number("res")));
    item.notBefore = std::max(0LL, WholeNumber(o.Number("notBefore")));
    item.convertedFrom = o.Take("convertedFrom");
    return Bounded(std::move(item));
}

/// A row counter as the file writes it; nothing for one that is no number above 0.
std::optional<std::uint64_t> CounterOf(const QJsonValue& value)
{
    bool ok = false;
    const std::uint64_t n = value.toString().toULongLong(&ok);
    if (!ok || n == 0) {
        return std::nullopt;
    }
    return n;
}

}  // namespace

std::string ListToJson(const StoredList& list)
{
    QJsonArray items;
    for (const DownloadItem& item : list.items) {
        items.append(ItemToJson(item));
    }
    QJsonObject root;
    root[QStringLiteral("version")] = kFileVersion;
    root[QStringLiteral("nextId")] = QString::number(list.nextId);
    root[QStringLiteral("journal")] = QString::number(list.generation);
    root[QStringLiteral("downloads")] = items;
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

namespace {

bool IsJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t SkipSpace(std::string_view text, std::size_t at)
{
    while (at < text.size() && IsJsonSpace(text[at])) {
        ++at;
    }
    return at;
}

/// Past the closing quote of the string whose opening quote is at at; npos when it has none.
std::size_t StringEnd(std::string_view text, std::size_t at)
{
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\') {
            ++at;
        } else if (text[at] == '"') {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

/// Past the JSON value that begins at at: an object or array up to the bracket that closes it,
/// a string past its quote, anything else up to the next delimiter; npos when it does not end.
/// It only finds where a value ends: QJsonDocument judges every piece, so that a file is read
/// exactly when it is JSON.
std::size_t ValueEnd(std::string_view text, std::size_t at)
{
    if (at >= text.size()) {
        return std::string_view::npos;
    }
    if (text[at] == '"') {
        return StringEnd(text, at);
    }
    if (text[at] == '{' || text[at] == '[') {
        std::size_t depth = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (c == '"') {
                at = StringEnd(text, at);
                if (at == std::string_view::npos) {
                    return at;
                }
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return at + 1;
            }
            ++at;
        }
        return std::string_view::npos;
    }
    while (at < text.size() && !IsJsonSpace(text[at]) && text[at] != ',' && text[at] != '}' &&
           text[at] != ']') {
        ++at;
    }
    return at;
}

/// A list file cut in two: its rows' array and the rest with an empty array in its place.
struct SplitList {
    std::string outer;
    std::string_view rows;  ///< "[...]", or empty when the file has no rows' array
};

/// A member's key as JSON means it: "downloads" may be written with escapes too.
std::string KeyText(std::string_view quoted)
{
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    if (inner.find('\\') == std::string_view::npos) {
        return std::string(inner);
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray("[").append(quoted.data(), static_cast<qsizetype>(quoted.size())).append(']'),
        &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return {};
    }
    return document.array().at(0).toString().toStdString();
}

/// Cuts the top-level "downloads" array out of the text, so that each row is parsed on its own
/// and the whole file is never held as one document (which took some 2 KiB a row at start);
/// nothing when the text is no JSON object.
std::optional<SplitList> SplitRows(std::string_view text)
{
    std::size_t at = SkipSpace(text, 0);
    if (at >= text.size() || text[at] != '{') {
        return std::nullopt;
    }
    std::size_t rowsStart = 0;
    std::size_t rowsEnd = 0;
    at = SkipSpace(text, at + 1);
    if (at < text.size() && text[at] == '}') {
        return SplitList{std::string(text), {}};
    }
    for (;;) {
        if (at >= text.size() || text[at] != '"') {
            return std::nullopt;
        }
        const std::size_t keyEnd = StringEnd(text, at);
        if (keyEnd == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string key = KeyText(text.substr(at, keyEnd - at));
        at = SkipSpace(text, keyEnd);
        if (at >= text.size() || text[at] != ':') {
            return std::nullopt;
        }
        at = SkipSpace(text, at + 1);
        const std::size_t valueEnd = ValueEnd(text, at);
        if (valueEnd == std::string_view::npos || valueEnd == at) {
            return std::nullopt;
        }
        if (key == "downloads") {
            // the last of a repeated key counts, as in QJsonObject
            const bool array = text[at] == '[';
            rowsStart = array ? at : 0;
            rowsEnd = array ? valueEnd : 0;
        }
        at = SkipSpace(text, valueEnd);
        if (at < text.size() && text[at] == ',') {
            at = SkipSpace(text, at + 1);
            continue;
        }
        if (at < text.size() && text[at] == '}') {
            break;
        }
        return std::nullopt;
    }
    if (rowsEnd == 0) {
        return SplitList{std::string(text), {}};
    }
    SplitList split;
    split.outer.reserve(text.size() - (rowsEnd - rowsStart) + 2);
    split.outer.append(text.substr(0, rowsStart)).append("[]").append(text.substr(rowsEnd));
    split.rows = text.substr(rowsStart, rowsEnd - rowsStart);
    return split;
}

std::optional<QJsonDocument> ParsedJson(std::string_view text)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    return document;
}

/// Where each value of the array text ("[...]") lies; nothing when the array is no JSON
/// array of values.
std::optional<std::vector<std::string_view>> ArrayPieces(std::string_view rows)
{
    std::vector<std::string_view> pieces;
    if (rows.empty()) {
        return pieces;
    }
    std::size_t at = SkipSpace(rows, 1);
    if (at < rows.size() && rows[at] == ']') {
        return at + 1 == rows.size() ? std::optional(pieces) : std::nullopt;
    }
    for (;;) {
        const std::size_t end = ValueEnd(rows, at);
        if (end == std::string_view::npos || end == at) {
            return std::nullopt;
        }
        pieces.push_back(rows.substr(at, end - at));
        at = SkipSpace(rows, end);
        if (at < rows.size() && rows[at] == ',') {
            at = SkipSpace(rows, at + 1);
            continue;
        }
        if (at + 1 == rows.size() && rows[at] == ']') {
            return pieces;
        }
        return std::nullopt;
    }
}

/// Reads one piece of the rows' array: row is set when it is an object that is a row; false
/// when the piece is no JSON.
bool ReadPiece(std::string_view piece, std::optional<DownloadItem>& row)
{
    if (piece.front() == '{') {
        if (std::optional<JsonFields> plain = PlainObjectFields(piece)) {
            row = ItemFromJson(std::move(*plain));
            return true;
        }
        const std::optional<QJsonDocument> object = ParsedJson(piece);
        if (!object || !object->isObject()) {
            return false;
        }
        row = ItemFromJson(FieldsOf(object->object()));
        return true;
    }
    return ParsedJson("[" + std::string(piece) + "]").has_value();  // no row, but still JSON
}

/// Fewer rows than this a thread of their own does not pay for.
constexpr std::size_t kLeastRowsAThread = 1000;
constexpr unsigned kMostReadingThreads = 8;

/// The rows of the pieces in their order (none where a piece is no row); nothing when one is no
/// JSON. A long history is read in parts on a few threads: ten thousand rows are most of a
/// start's time on one.
std::optional<std::vector<std::optional<DownloadItem>>> ReadPieces(
    const std::vector<std::string_view>& pieces)
{
    std::vector<std::optional<DownloadItem>> rows(pieces.size());
    const auto read = [&pieces, &rows](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (!ReadPiece(pieces[i], rows[i])) {
                return false;
            }
        }
        return true;
    };
    const std::size_t parts = std::min<std::size_t>(
        {std::max(1U, std::thread::hardware_concurrency()), kMostReadingThreads,
         std::max<std::size_t>(1, pieces.size() / kLeastRowsAThread)});
    const std::size_t each = (pieces.size() + parts - 1) / std::max<std::size_t>(parts, 1);
    std::vector<std::thread> threads;
    // One flag a part, apart from the others: vector<bool> would share bytes between threads.
    std::vector<unsigned char> json(parts, 1);
    for (std::size_t part = 1; part < parts; ++part) {
        const std::size_t from = part * each;
        const std::size_t to = std::min(pieces.size(), from + each);
        try {
            threads.emplace_back(
                [&read, &json, part, from, to] { json[part] = read(from, to) ? 1 : 0; });
        } catch (const std::system_error&) {
            json[part] = read(from, to) ? 1 : 0;  // no thread to be had: this one reads it
        }
    }
    json[0] = read(0, std::min(pieces.size(), each)) ? 1 : 0;
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (std::find(json.begin(), json.end(), 0) != json.end()) {
        return std::nullopt;
    }
    return rows;
}

}  // namespace

ParsedList ListFromJson(const std::string& text)
{
    ParsedList parsed;
    const std::optional<SplitList> split = SplitRows(text);
    if (!split) {
        return parsed;
    }
    const std::optional<QJsonDocument> document = ParsedJson(split->outer);
    if (!document || !document->isObject()) {
        return parsed;
    }
    const QJsonObject root = document->object();
    const int version = root.value(QStringLiteral("version")).toInt();
    if (version > kFileVersion) {
        parsed.kind = ParsedList::Kind::Newer;
        return parsed;
    }
    if (version != kFileVersion) {
        return parsed;
    }
    StoredList& list = parsed.list;
    const std::optional<std::uint64_t> next = CounterOf(root.value(QStringLiteral("nextId")));
    if (!next) {
        return parsed;
    }
    // counted on from the rows below when it is out of bounds
    list.nextId = *next >= kLargestRowId ? 1 : *next;
    list.generation = CounterOf(root.value(QStringLiteral("journal"))).value_or(0);
    const std::optional<std::vector<std::string_view>> pieces = ArrayPieces(split->rows);
    if (!pieces) {
        return ParsedList{};
    }
    list.items.reserve(pieces->size());
    std::optional<std::vector<std::optional<DownloadItem>>> rows = ReadPieces(*pieces);
    if (!rows) {
        return ParsedList{};
    }
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(rows->size());
    for (std::optional<DownloadItem>& item : *rows) {
        if (!item) {
            continue;  // a row that cannot be told apart or placed is no row
        }
        if (!seen.insert(item->id).second) {
            qCWarning(lcDownload, "the download list has row %llu twice; the second is dropped",
                      static_cast<unsigned long long>(item->id));
            ++parsed.duplicates;
            continue;
        }
        list.nextId = std::max(list.nextId, item->id + 1);
        list.items.push_back(std::move(*item));
    }
    parsed.kind = ParsedList::Kind::List;
    return parsed;
}

std::string JournalLine(std::uint64_t nextId, const std::vector<const DownloadItem*>& changed,
                        const std::vector<std::uint64_t>& gone)
{
    QJsonObject line;
    line[QStringLiteral("next")] = QString::number(nextId);
    if (!changed.empty()) {
        QJsonArray rows;
        for (const DownloadItem* item : changed) {
            rows.append(ItemToJson(Bounded(*item)));
        }
        line[QStringLiteral("rows")] = rows;
    }
    if (!gone.empty()) {
        QJsonArray ids;
        for (const std::uint64_t id : gone) {
            ids.append(QString::number(id));
        }
        line[QStringLiteral("gone")] = ids;
    }
    return QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() + '\n';
}

std::string JournalHead(std::uint64_t generation)
{
    QJsonObject head;
    head[QStringLiteral("journal")] = QString::number(generation);
    return QJsonDocument(head).toJson(QJsonDocument::Compact).toStdString() + '\n';
}

namespace {

/// Applies the journal's lines in order; a row taken out has its id set to 0.
JournalRead ApplyJournalLines(StoredList& list, const std::string& text)
{
    JournalRead read;
    std::size_t at = 0;
    std::map<std::uint64_t, std::size_t> where;
    bool first = true;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            break;  // a line cut by a crash as it was written: it never took effect
        }
        QJsonParseError error{};
        const QJsonDocument line = QJsonDocument::fromJson(
            QByteArray::fromRawData(text.data() + at, static_cast<qsizetype>(end - at)), &error);
        if (error.error != QJsonParseError::NoError || !line.isObject()) {
            read.damaged = true;
            return read;
        }
        const QJsonObject o = line.object();
        if (first) {
            // The journal goes with the one list it follows; another's is no change to this.
            if (CounterOf(o.value(QStringLiteral("journal"))).value_or(0) != list.generation ||
                list.generation == 0) {
                return read;
            }
            read.matched = true;
            first = false;
            for (std::size_t i = 0; i < list.items.size(); ++i) {
                where[list.items[i].id] = i;
            }
            at = end + 1;
            read.goodBytes = at;
            continue;
        }
        const std::optional<std::uint64_t> next = CounterOf(o.value(QStringLiteral("next")));
        if (!next) {
            read.damaged = true;
            return read;
        }
        for (const auto& value : o.value(QStringLiteral("rows")).toArray()) {
            std::optional<DownloadItem> item = ItemFromJson(FieldsOf(value.toObject()));
            if (!item) {
                continue;
            }
            const auto known = where.find(item->id);
            list.nextId = std::max(list.nextId, std::min(item->id + 1, kLargestRowId - 1));
            if (known != where.end()) {
                list.items[known->second] = std::move(*item);
            } else {
                where[item->id] = list.items.size();
                list.items.push_back(std::move(*item));
            }
        }
        for (const auto& value : o.value(QStringLiteral("gone")).toArray()) {
            const std::optional<std::uint64_t> id = CounterOf(value);
            const auto known = id ? where.find(*id) : where.end();
            if (known != where.end()) {
                list.items[known->second].id = 0;  // taken out below, all at once
                where.erase(known);
            }
        }
        list.nextId = std::min(std::max(list.nextId, *next), kLargestRowId - 1);
        at = end + 1;
        read.goodBytes = at;
        ++read.lines;
    }
    return read;
}

}  // namespace

JournalRead ApplyJournal(StoredList& list, const std::string& text)
{
    JournalRead read = ApplyJournalLines(list, text);
    std::erase_if(list.items, [](const DownloadItem& item) { return item.id == 0; });
    return read;
}

std::size_t JournalLimit(std::size_t listBytes, std::size_t maxBytes)
{
    return std::min(maxBytes, std::max(kJournalFloorBytes, listBytes));
}

std::optional<std::string> FittedListText(StoredList& list, std::size_t maxBytes,
                                          std::vector<std::uint64_t>& dropped)
{
    dropped.clear();
    std::string text = ListToJson(list);
    if (text.size() <= maxBytes) {
        return text;
    }
    // The history goes first, oldest first: what still has work ahead is never dropped.
    std::vector<std::size_t> done;
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        if (list.items[i].state == DownloadState::Done) {
            done.push_back(i);
        }
    }
    std::stable_sort(done.begin(), done.end(), [&list](std::size_t a, std::size_t b) {
        return list.items[a].finishedAt < list.items[b].finishedAt;
    });
    // Each row's share of the text tells how many must go; one pass more settles the rest.
    std::size_t excess = text.size() - maxBytes;
    std::set<std::uint64_t> leaving;
    for (const std::size_t i : done) {
        if (excess == 0) {
            break;
        }
        StoredList one;
        one.items = {list.items[i]};
        const std::size_t share = ListToJson(one).size() - ListToJson(StoredList{}).size();
        excess = share >= excess ? 0 : excess - share;
        leaving.insert(list.items[i].id);
    }
    std::erase_if(list.items,
                  [&leaving](const DownloadItem& item) { return leaving.count(item.id) > 0; });
    dropped.assign(leaving.begin(), leaving.end());
    text = ListToJson(list);
    if (text.size() <= maxBytes) {
        return text;
    }
    return std::nullopt;
}

namespace {

/// What the file at path holds, as far as it can be read within the limit.
ParsedList ReadList(const std::string& path, std::size_t maxBytes)
{
    const long long size = platform::FileSize(path);
    if (size < 0 || static_cast<std::size_t>(size) > maxBytes) {
        return {};
    }
    return ListFromJson(platform::ReadFileTail(path, maxBytes));
}

/// Moves a file that cannot be read out of the list's way, under a name nothing else has.
std::string SetAside(const std::string& path, long long now)
{
    const std::string base = AsideName(path, now);
    for (int n = 0; n < 100; ++n) {
        std::string aside = n == 0 ? base : base + "-" + std::to_string(n);
        int error = 0;
        if (platform::MoveNoReplace(path, aside, error) == platform::MoveOutcome::Moved) {
            return aside;
        }
        if (error != 0 && error != EEXIST) {
            break;
        }
    }
    return {};
}

}  // namespace

bool WriteListFile(const std::string& path, const std::string& text, int& error)
{
    const std::string fresh = path + ".new";
    const std::string old = path + ".old";
    if (!platform::WriteSynced(fresh, text, platform::WriteMode::Replace, error)) {
        platform::RemoveFile(fresh);
        qCWarning(lcDownload, "the download list cannot be written to %s", fresh.c_str());
        return false;
    }
    // The state before this change stays beside the new one: a file the disk damages later
    // still leaves the one before it.
    if (platform::PathExists(path)) {
        platform::RemoveFile(old);
        if (!platform::LinkFile(path, old)) {
            qCDebug(lcDownload, "the former download list is not kept as %s", old.c_str());
        }
    }
    if (!platform::RenameReplacing(fresh, path, error)) {
        platform::RemoveFile(fresh);
        qCWarning(lcDownload, "the download list cannot be replaced at %s", path.c_str());
        return false;
    }
    platform::SyncFolderOf(path);
    return true;
}

std::string AsideName(const std::string& path, long long now)
{
    const auto seconds = static_cast<std::time_t>(now);
    const std::tm local = platform::LocalTime(seconds);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return path + ".damaged-" + stamp;
}

StoredList ListAtStart(StoredList list, long long now, int historyDays)
{
    const long long keep = static_cast<long long>(historyDays) * 24 * 3600;
    std::erase_if(list.items, [&](const DownloadItem& item) {
        return item.state == DownloadState::Done && now - item.finishedAt > keep;
    });
    for (DownloadItem& item : list.items) {
        // What ran goes on; what needs the account waits for it, for no password is kept.
        item.state = StateAfter(item.state, RowEvent::Suspended).value_or(item.state);
        if (item.login) {
            item.state = StateAfter(item.state, RowEvent::AccountMissing).value_or(item.state);
        }
        item.speed = 0;
        item.secondsLeft = -1;
    }
    return list;
}

DownloadStore::DownloadStore(std::string path, std::size_t maxBytes)
    : m_path(std::move(path)), m_maxBytes(maxBytes)
{
}

LoadedList DownloadStore::Load(long long now)
{
    LoadedList loaded;
    if (m_path.empty()) {
        return loaded;
    }
    // Takes what a file held when it is a list.
    const auto take = [&loaded](ParsedList&& parsed, ListFound found) {
        if (parsed.kind != ParsedList::Kind::List) {
            return false;
        }
        loaded.list = std::move(parsed.list);
        loaded.found = found;
        loaded.duplicates = parsed.duplicates;
        return true;
    };
    ParsedList main = ReadList(m_path, m_maxBytes);
    const ParsedList::Kind mainKind = main.kind;
    if (take(std::move(main), ListFound::Read)) {
        m_listBytes = static_cast<std::size_t>(std::max(0LL, platform::FileSize(m_path)));
        ReadJournal(loaded, now);
        return loaded;
    }
    if (mainKind == ParsedList::Kind::Newer) {
        // Its rows may mean what this Korvana cannot know: it is neither read nor replaced.
        qCWarning(lcDownload, "the download list %s is from a newer Korvana; it is left as it is",
                  m_path.c_str());
        m_readOnly = true;
        loaded.found = ListFound::Newer;
        return loaded;
    }
    if (!platform::PathExists(m_path)) {
        // A crash between the list's two names leaves only the one before it.
        if (take(ReadList(m_path + ".old", m_maxBytes), ListFound::Read)) {
            ReadJournal(loaded, now);
        }
        loaded.rewrite = loaded.found == ListFound::Read;
        return loaded;
    }
    loaded.asidePath = SetAside(m_path, now);
    if (loaded.asidePath.empty()) {
        // What cannot be moved aside must not be written over either.
        m_readOnly = true;
        loaded.found = ListFound::Stuck;
        return loaded;
    }
    qCWarning(lcDownload, "the download list could not be read; it is kept as %s",
              loaded.asidePath.c_str());
    // The changes after the damaged list are no changes to the one before it; they stay
    // beside it.
    loaded.rewrite = true;
    if (platform::PathExists(JournalPath())) {
        SetAside(JournalPath(), now);
    }
    if (take(ReadList(m_path + ".old", m_maxBytes), ListFound::FromOld)) {
        return loaded;
    }
    // The one before is no list either: it goes aside too, so that the first write cannot
    // link the damaged file over it.
    if (platform::PathExists(m_path + ".old")) {
        SetAside(m_path + ".old", now);
    }
    loaded.found = ListFound::SetAside;
    return loaded;
}

void DownloadStore::ReadJournal(LoadedList& loaded, long long now)
{
    const std::string journal = JournalPath();
    const long long size = platform::FileSize(journal);
    if (size < 0) {
        return;
    }
    const std::string text = static_cast<std::size_t>(size) <= m_maxBytes
                                 ? platform::ReadFileTail(journal, m_maxBytes)
                                 : std::string();
    const JournalRead read =
        text.empty() && size > 0 ? JournalRead{.damaged = true} : ApplyJournal(loaded.list, text);
    m_generation = loaded.list.generation;
    if (read.damaged) {
        // What came before the damage holds; the rest is kept aside, and the list written
        // whole so that nothing depends on the damaged file.
        loaded.asidePath = SetAside(journal, now);
        if (loaded.asidePath.empty()) {
            m_readOnly = true;
            loaded.found = ListFound::Stuck;
            return;
        }
        qCWarning(lcDownload, "the download list's journal could not be read; it is kept as %s",
                  loaded.asidePath.c_str());
        loaded.found = ListFound::FromOld;
        loaded.rewrite = true;
        return;
    }
    if (!read.matched) {
        return;  // a journal the list has taken in already; the next line replaces it
    }
    m_journalBytes = read.goodBytes;
    if (read.goodBytes < text.size() &&
        !platform::CutFile(journal, static_cast<long long>(read.goodBytes))) {
        loaded.rewrite = true;
    }
}

DownloadStore::Saved DownloadStore::Save(StoredList list)
{
    Pending pending = Plan(list.nextId, {}, {}, {}, true);
    pending.list.items = std::move(list.items);
    Saved saved = Perform(pending);
    Done(pending, saved);
    return saved;
}

DownloadStore::Saved DownloadStore::Record(std::uint64_t nextId,
                                           const std::vector<DownloadItem>& rows,
                                           const std::set<std::uint64_t>& changed,
                                           const std::set<std::uint64_t>& gone)
{
    Pending pending = Plan(nextId, rows, changed, gone, false);
    Saved saved = Perform(pending);
    Done(pending, saved);
    return saved;
}

DownloadStore::Pending DownloadStore::Plan(std::uint64_t nextId,
                                           const std::vector<DownloadItem>& rows,
                                           const std::set<std::uint64_t>& changed,
                                           const std::set<std::uint64_t>& gone, bool whole) const
{
    Pending pending;
    if (m_path.empty() || m_readOnly) {
        pending.none = true;
        return pending;
    }
    if (!whole) {
        std::vector<const DownloadItem*> rowsChanged;
        for (const DownloadItem& item : rows) {
            if (changed.count(item.id) > 0) {
                rowsChanged.push_back(&item);
            }
        }
        pending.text = JournalLine(nextId, rowsChanged, {gone.begin(), gone.end()});
        pending.fresh = m_journalBytes == 0;
        if (pending.fresh) {
            pending.text = JournalHead(m_generation) + pending.text;
        }
        whole = m_wholeNext || m_generation == 0 ||
                m_journalBytes + pending.text.size() > JournalLimit(m_listBytes, m_maxBytes);
    }
    if (whole) {
        pending.whole = true;
        pending.fresh = false;
        pending.text.clear();
        pending.list = StoredList{nextId, rows, m_generation + 1};
    }
    return pending;
}

DownloadStore::Saved DownloadStore::Perform(Pending& pending) const
{
    Saved saved;
    if (pending.none) {
        return saved;
    }
    if (pending.whole) {
        for (DownloadItem& item : pending.list.items) {
            item = Bounded(std::move(item));
        }
        const std::optional<std::string> text =
            FittedListText(pending.list, m_maxBytes, saved.dropped);
        if (!text) {
            saved.error = EFBIG;
            return saved;
        }
        saved.written = WriteListFile(m_path, *text, saved.error);
        if (saved.written) {
            // The journal before is in the list now; one left behind names another list and is
            // read no more.
            saved.listBytes = text->size();
            platform::RemoveFile(JournalPath());
        }
        return saved;
    }
    saved.written = platform::WriteSynced(
        JournalPath(), pending.text,
        pending.fresh ? platform::WriteMode::Replace : platform::WriteMode::Append, saved.error);
    if (!saved.written) {
        qCWarning(lcDownload, "the download list's journal cannot be written to %s",
                  JournalPath().c_str());
    } else if (pending.fresh) {
        platform::SyncFolderOf(JournalPath());
    }
    return saved;
}

void DownloadStore::Done(const Pending& pending, const Saved& saved)
{
    if (pending.none) {
        return;
    }
    // A list too large to write whole was never tried: nothing was synced.
    if (!pending.whole || saved.written || saved.error != EFBIG) {
        ++m_writes;
    }
    m_failing = !saved.written;
    if (pending.whole) {
        if (saved.written) {
            m_generation = pending.list.generation;
            m_listBytes = saved.listBytes;
            m_journalBytes = 0;
            m_wholeNext = false;
        }
        return;
    }
    if (!saved.written) {
        // The line may be half on the disk: the next change writes the list whole.
        m_wholeNext = true;
        return;
    }
    m_journalBytes += pending.text.size();
}
