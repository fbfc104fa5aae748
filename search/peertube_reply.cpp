// SPDX-License-Identifier: MIT
#include "search/peertube_reply.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <array>
#include <cmath>
#include <cstdio>

#include "platform/http.h"
#include "platform/json_text.h"

namespace {

// Turns PeerTube's JSON replies into VideoRecords, and a search into the address that asks for it.
// The list parsers get their items from ListItems, and each video, alone or in a list, passes
// through RecordOfVideo. A parser returns nothing when the reply has the wrong shape, but an empty
// list when the shape is right and no video is usable; callers rely on that difference. A missing
// field leaves its part of a record empty, and only a missing id or web address drops the video.
// The code here keeps no state between calls.
QJsonDocument Parse(std::string_view json)
{
    return platform::ParseJson(json);
}

std::string Text(const QJsonObject& object, const char* key)
{
    return platform::JsonText(object, key);
}

/// A whole number of the object, or nothing when it is missing or no whole number.
std::optional<std::int64_t> Whole(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // JSON numbers arrive as doubles. The bound of 9.0e15 lies just below 2^53, so whole numbers
    // up to it are exact and the cast cannot overflow. 12.0 gives 12; 12.5 and -1 give nothing.
    if (!std::isfinite(number) || number < 0 || number > 9.0e15 || number != std::floor(number)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

std::string JoinAddress(std::string_view base, const std::string& path)
{
    // An empty path stays empty and does not become the bare base, so that callers can go on to
    // their next source.
    if (path.empty() || platform::IsWebAddress(path)) {
        return path;
    }
    std::string joined(base);
    while (!joined.empty() && joined.back() == '/') {
        joined.pop_back();
    }
    return joined + (path.front() == '/' ? "" : "/") + path;
}

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value)
{
    // Checks the range itself, so callers may ask beyond the end. On false, value may already hold
    // some of the digits and must not be used.
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Days from 1970-01-01 in the Gregorian calendar, negative before it. For 1970-01-01: y becomes
// 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d)
{
    // The year is counted from March, which puts the leap day at its end, where it shifts no other
    // month.
    y -= m <= 2 ? 1 : 0;
    // Division rounds towards zero; taking 399 off a negative year makes it round down, which
    // keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Gives the days before the month, counted from March: 2 / 5 = 0 for March, 155 / 5 = 31 for
    // April.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

/// The largest of a video's thumbnails[] (PeerTube 8.1), its address whole or joined to base.
std::string LargestThumbnail(const QJsonObject& video, std::string_view base)
{
    std::string best;
    double width = -1;
    for (const auto& item : video.value(QLatin1String("thumbnails")).toArray()) {
        const QJsonObject thumbnail = item.toObject();
        std::string address = Text(thumbnail, "fileUrl");
        if (address.empty()) {
            address = JoinAddress(base, Text(thumbnail, "path"));
        }
        const double wide = thumbnail.value(QLatin1String("width")).toDouble(0);
        // The start width of -1 lets a picture without a width, read as 0, still be chosen. Of
        // equally wide ones the first stays.
        if (!address.empty() && wide > width) {
            best = address;
            width = wide;
        }
    }
    return best;
}

/// A video of an answer as a record; nothing for one without an id or a web address.
std::optional<VideoRecord> RecordOfVideo(const QJsonValue& item, std::string_view base)
{
    // Also the way out for the null video of a playlist element.
    if (!item.isObject()) {
        return std::nullopt;
    }
    const QJsonObject video = item.toObject();
    VideoRecord record;
    record.id = Text(video, "uuid");
    record.title = Text(video, "name");
    if (const auto seconds = Whole(video, "duration")) {
        record.lengthSeconds = std::to_string(*seconds);
    }
    const auto likes = Whole(video, "likes");
    const auto dislikes = Whole(video, "dislikes");
    // The rating needs both counts; with one missing it stays unset rather than being worked out
    // from half the votes.
    if (likes && dislikes) {
        record.ratingAvg = RatingFromVotes(*likes, *dislikes);
    }
    record.uploadTime = EpochSecondsFromIso8601(Text(video, "publishedAt"));
    record.url = Text(video, "url");
    // SepiaSearch gives whole addresses; an instance gives paths on itself, newer ones a list.
    record.thumbnailUrl = Text(video, "thumbnailUrl");
    if (record.thumbnailUrl.empty()) {
        record.thumbnailUrl = LargestThumbnail(video, base);
    }
    // The last resort for a picture: each key is read only while none has been found, so
    // thumbnailPath goes before previewPath.
    for (const char* key : {"thumbnailPath", "previewPath"}) {
        if (record.thumbnailUrl.empty()) {
            record.thumbnailUrl = JoinAddress(base, Text(video, key));
        }
    }
    // A row needs something to tell it by and somewhere to go.
    if (record.id.empty() || !platform::IsWebAddress(record.url)) {
        return std::nullopt;
    }
    record.type = "PeerTube";
    return record;
}

}  // namespace

std::string PeerTubeSearchAddress(std::string_view base, const std::string& words,
                                  const SearchFilters& filters, std::size_t start, std::int64_t now)
{
    std::string address(base);
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    // The words are encoded so that an '&' or '#' typed by the user stays part of the search and
    // does not start another parameter.
    address += "/api/v1/search/videos?search=" + platform::PercentEncode(words) +
               "&start=" + std::to_string(start) + "&count=100";
    // Relevance is the search's own order ("-match"), so it is not named.
    constexpr std::array<const char*, kSearchOrders> kSorts = {
        nullptr, "-publishedAt", "-views", "-likes", "duration", "-duration", "name"};
    // The order's number is the index, so the entries must stay in the same sequence as the enum's
    // values. The null entry leaves the parameter out.
    if (const char* sort = kSorts[static_cast<std::size_t>(filters.order)]) {
        address += std::string("&sort=") + sort;
    }
    const DurationBounds bounds = BoundsOf(filters.duration);
    // A negative bound means that side is open, so it is not sent; 0 is a real bound and is.
    if (bounds.min >= 0) {
        address += "&durationMin=" + std::to_string(bounds.min);
    }
    if (bounds.max >= 0) {
        address += "&durationMax=" + std::to_string(bounds.max);
    }
    if (const auto since = PublishedSince(filters.published, now)) {
        address += "&startDate=" + Iso8601FromEpoch(*since);
    }
    return address;
}

namespace {

/// The items of a list answer ({"total": N, "data": [...]}), its total into total when asked;
/// nothing for any other text.
std::optional<QJsonArray> ListItems(std::string_view json, std::int64_t* total)
{
    const QJsonDocument document = Parse(json);
    if (!document.isObject()) {
        return std::nullopt;
    }
    // Written before data is looked at, so it can be set even when nothing is returned; for a
    // reply that is no object it stays as it was. A total that is missing or no whole number
    // becomes -1.
    if (total != nullptr) {
        *total = Whole(document.object(), "total").value_or(-1);
    }
    const QJsonValue data = document.object().value(QLatin1String("data"));
    if (!data.isArray()) {
        return std::nullopt;
    }
    return data.toArray();
}

}  // namespace

std::optional<std::vector<VideoRecord>> ParsePeerTubeVideos(std::string_view json,
                                                            std::string_view base,
                                                            std::int64_t* total)
{
    const std::optional<QJsonArray> items = ListItems(json, total);
    if (!items) {
        return std::nullopt;
    }
    std::vector<VideoRecord> records;
    for (const auto& item : *items) {
        // Unusable items are skipped, so the result can be shorter than the reply's data.
        if (auto record = RecordOfVideo(item, base)) {
            records.push_back(std::move(*record));
        }
    }
    return records;
}

std::optional<VideoRecord> ParsePeerTubeVideo(std::string_view json, std::string_view base)
{
    const QJsonDocument document = Parse(json);
    // A single video is the reply's top object itself, with no data array around it.
    return document.isObject() ? RecordOfVideo(document.object(), base) : std::nullopt;
}

std::optional<std::vector<VideoRecord>> ParsePeerTubePlaylist(std::string_view json,
                                                              std::string_view base,
                                                              std::int64_t* total,
                                                              std::size_t* gone)
{
    const std::optional<QJsonArray> items = ListItems(json, total);
    if (!items) {
        return std::nullopt;
    }
    std::vector<VideoRecord> records;
    for (const auto& element : *items) {
        // A deleted or private video leaves its element with a null video.
        auto record = RecordOfVideo(element.toObject().value(QLatin1String("video")), base);
        if (record) {
            records.push_back(std::move(*record));
        } else if (gone != nullptr) {
            // Added to what the caller's counter holds, so it has to start at a known value. A
            // video without an id or web address counts as gone too.
            ++*gone;
        }
    }
    return records;
}

std::string PeerTubeErrorText(std::string_view json)
{
    const QJsonDocument document = Parse(json);
    if (!document.isObject()) {
        return {};
    }
    const QJsonObject object = document.object();
    // The first text that is not empty wins. A reply that is no JSON object, such as a proxy's
    // HTML page, gives empty text, which callers take as a sign to report the bare status.
    for (const char* key : {"detail", "title", "error"}) {
        std::string text = Text(object, key);
        if (!text.empty()) {
            return text;
        }
    }
    return {};
}

std::string RatingFromVotes(std::int64_t likes, std::int64_t dislikes)
{
    // Without votes the rating is empty, not 0, so an unrated video differs from one with dislikes
    // only. This also keeps the division from a zero.
    if (likes < 0 || dislikes < 0 || likes + dislikes == 0) {
        return {};
    }
    const double rating = 5.0 * static_cast<double>(likes) / static_cast<double>(likes + dislikes);
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", rating);
    std::string out = text;
    // The zeros go, then the point: 9 likes and 1 dislike give "4.50", then "4.5"; 5 and 0 give
    // "5.00", "5.", "5". The point stops the loop, so "0.00" ends as "0" and not as empty text.
    while (out.back() == '0') {
        out.pop_back();
    }
    if (out.back() == '.') {
        out.pop_back();
    }
    return out;
}

std::string EpochSecondsFromIso8601(std::string_view text)
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The length test comes before the first direct index. With 19 characters assured, text[4] to
    // text[16] exist, and the tests after it rely on being evaluated left to right.
    if (!Digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
        !Digits(text, 5, 2, month) || text[7] != '-' || !Digits(text, 8, 2, day) ||
        (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !Digits(text, 11, 2, hour) ||
        text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':' ||
        !Digits(text, 17, 2, second)) {
        return {};
    }
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return {};
    }
    std::size_t at = 19;
    // A fraction of any length is skipped, not rounded: 12:00:00.999 counts as 12:00:00.
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
    }
    int offset = 0;
    // The zone has to be the very end of the text. A time without a zone is refused, as its moment
    // cannot be known.
    if (at == text.size() - 1 && (text[at] == 'Z' || text[at] == 'z')) {
        offset = 0;
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') &&
               text[at + 3] == ':') {
        int oh = 0;
        int om = 0;
        if (!Digits(text, at + 1, 2, oh) || !Digits(text, at + 4, 2, om) || oh > 23 || om > 59) {
            return {};
        }
        // Seconds that the written time is ahead of UTC: "+02:00" gives 7200, "-05:30" gives
        // -19800.
        offset = (oh * 60 + om) * 60 * (text[at] == '-' ? -1 : 1);
    } else {
        return {};
    }
    // The offset is taken off to get to UTC: 2024-01-01T02:00:00+02:00 is 19723 days * 86400 +
    // 7200 - 7200 = 1704067200.
    const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 +
                                 std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second -
                                 offset;
    // Nothing on a video service was published before 1970: such a date is a placeholder.
    return seconds < 0 ? std::string() : std::to_string(seconds);
}
