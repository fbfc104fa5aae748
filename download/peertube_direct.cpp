// SPDX-License-Identifier: MIT
#include "download/peertube_direct.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <tuple>

#include "download/download_list.h"
#include "platform/json_text.h"

namespace {

// As download.py bounds what goes into a file: no real description comes near it.
constexpr qsizetype kMostDescriptionChars = 5000;
constexpr std::size_t kMostSubtitles = 10;
// The subtitle files a video takes, the first a language has of them, as download.py takes them.
constexpr const char* kSubtitleKinds[] = {"vtt", "srt", "ass", "ttml"};

QJsonDocument Parse(std::string_view json)
{
    return platform::ParseJson(json);
}

std::string Text(const QJsonObject& object, const char* key)
{
    return platform::JsonText(object, key);
}

/// A whole number of the object that a count can be, else fallback.
long long Whole(const QJsonValue& value, long long fallback)
{
    // Only a JSON number counts; a missing key, null or a number written as a string such as "720"
    // gives the fallback.
    if (!value.isDouble()) {
        return fallback;
    }
    const double number = value.toDouble();
    // The bound stays below 2^53, up to which a double holds each whole number exactly, so the
    // cast neither rounds nor overflows. 12.5, -1 and 1e300 all give the fallback.
    if (!std::isfinite(number) || number < 0 || number > 9.0e15 || number != std::floor(number)) {
        return fallback;
    }
    return static_cast<long long>(number);
}

// Capped while still a long long, so narrowing to int cannot overflow: 5000000 gives 100000.
// Missing or unusable values give 0, which the callers read as not known.
int Lines(const QJsonValue& value)
{
    return static_cast<int>(std::min<long long>(Whole(value, 0), 100000));
}

// Three answers, not two: a key that is missing or no boolean gives nullopt, which must stay apart
// from false, because ChooseMpeg4File turns a video down only for a flag known to be false.
std::optional<bool> Flag(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

/// An address of the record: whole as it stands, or a path on the instance.
std::string Joined(std::string_view base, const std::string& path)
{
    // An empty path comes back empty, so callers can test the result and go on to their next
    // field.
    if (path.empty() || platform::IsWebAddress(path)) {
        return path;
    }
    if (path.front() != '/') {
        return {};  // neither an address nor a path: nothing Korvana would fetch
    }
    std::string joined(base);
    while (!joined.empty() && joined.back() == '/') {
        joined.pop_back();
    }
    joined += path;
    return platform::IsWebAddress(joined) ? joined : std::string();
}

/// The extension of the address's path, in lower case ("mp4"); empty when it has none.
std::string ExtensionOfAddress(const std::string& url)
{
    const QString path = QUrl(QString::fromStdString(url)).path();
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot with a slash after it belongs to a directory: "/v1.2/file" has no extension.
    if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0) {
        return {};
    }
    return path.mid(dot + 1).toLower().toStdString();
}

PeerTubeFile FileOf(const QJsonObject& object)
{
    PeerTubeFile file;
    // The first field holding a full web address wins. Paths are not joined to the instance here:
    // a file without a full address keeps an empty url, which ChooseMpeg4File passes over, though
    // its picture and sound flags still count there.
    for (const char* key : {"fileUrl", "fileDownloadUrl"}) {
        const std::string url = Text(object, key);
        if (platform::IsWebAddress(url)) {
            file.url = url;
            break;
        }
    }
    // Both sides must be known for the smaller to be used: 1080 by 1920 gives 1080, while a
    // missing height reads as 0 and sends the choice to the resolution's id.
    const int width = Lines(object.value(QLatin1String("width")));
    const int height = Lines(object.value(QLatin1String("height")));
    // The shorter side, as the downloader counts a vertical video; older instances give only
    // their resolution, which is the shorter side too.
    file.resolution =
        width > 0 && height > 0
            ? std::min(width, height)
            : Lines(
                  object.value(QLatin1String("resolution")).toObject().value(QLatin1String("id")));
    file.fps = Lines(object.value(QLatin1String("fps")));
    // -1 marks an unknown size, so between files otherwise equal one with a known size ranks
    // higher.
    file.size = Whole(object.value(QLatin1String("size")), -1);
    file.video = Flag(object, "hasVideo");
    file.audio = Flag(object, "hasAudio");
    // Fills in only a flag the record left out; a stated hasVideo stands even at resolution 0. The
    // false set here is what lets ChooseMpeg4File see, on records without flags, that the sound
    // comes apart.
    if (file.resolution == 0 && !file.video) {
        file.video = false;  // PeerTube's "0p": the sound alone
    }
    return file;
}

std::string UploadDateOf(const std::string& published)
{
    // The offset in the text is honoured before the day is taken: "2024-01-01T00:30:00+02:00"
    // gives "20231231". A text that is no date gives an empty string, which FinishPlanOf leaves
    // out.
    const QDateTime moment =
        QDateTime::fromString(QString::fromStdString(published), Qt::ISODateWithMs);
    return moment.isValid() ? moment.toUTC().toString(QStringLiteral("yyyyMMdd")).toStdString()
                            : std::string();
}

// Tries three sources in turn: previewPath, then the widest entry of the thumbnails list, then
// thumbnailPath. Each goes through Joined, so the result is a full address or empty.
std::string CoverOf(const QJsonObject& video, std::string_view base)
{
    // The preview is the large picture the player shows; the thumbnail the list's small one.
    std::string cover = Joined(base, Text(video, "previewPath"));
    if (!cover.empty()) {
        return cover;
    }
    // Starts below 0 so that a picture of unknown width, read as 0, can still be taken when
    // nothing better comes. The strict comparison below keeps the first of equal widths: of 0,
    // 280, 850 and 850 the first 850 wins.
    long long widest = -1;
    for (const QJsonValue value : video.value(QLatin1String("thumbnails")).toArray()) {
        const QJsonObject picture = value.toObject();
        std::string url = Joined(base, Text(picture, "fileUrl"));
        if (url.empty()) {
            url = Joined(base, Text(picture, "path"));
        }
        const long long width = Whole(picture.value(QLatin1String("width")), 0);
        if (!url.empty() && width > widest) {
            widest = width;
            cover = url;
        }
    }
    return cover.empty() ? Joined(base, Text(video, "thumbnailPath")) : cover;
}

bool IsLanguage(const std::string& name)
{
    // The cast to unsigned char is needed: the character functions are undefined for negative
    // values, which a byte of UTF-8 text can be where char is signed.
    if (name.empty() || name.size() > 20 || !std::isalpha(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    // "pt-BR" passes; "zh_Hans" does not, for its underscore.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    });
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

/// The subtitles wanted, as download.py's subtitle_tracks takes them of a site's own: for each
/// language asked, first wanted first, the language itself before its regional forms, the
/// first kind of file of kSubtitleKinds it has; each language once, at most kMostSubtitles.
QJsonArray SubtitleTracks(const std::vector<SubtitleOffer>& offers,
                          const std::vector<std::string>& languages)
{
    QJsonArray tracks;
    std::vector<std::string> taken;
    for (const std::string& wanted : languages) {
        std::vector<std::string> names;
        for (const SubtitleOffer& offer : offers) {
            // The hyphen is part of the prefix, so "en" takes "en-US" and "EN-gb" but not "eng".
            const bool matches = offer.language == wanted ||
                                 Lower(offer.language).rfind(Lower(wanted) + "-", 0) == 0;
            // One language may be offered in several kinds of file; its name is listed once here,
            // and the kind is chosen further down.
            if (matches && IsLanguage(offer.language) &&
                std::find(names.begin(), names.end(), offer.language) == names.end()) {
                names.push_back(offer.language);
            }
        }
        // Stable, so the regional forms keep the order in which the video offers them: "en-US",
        // "en", "en-GB" becomes "en", "en-US", "en-GB".
        std::stable_partition(names.begin(), names.end(),
                              [&wanted](const std::string& name) { return name == wanted; });
        const SubtitleOffer* found = nullptr;
        // The language outweighs the kind: with "en" only as ttml and "en-US" as vtt, a wish for
        // "en" takes the ttml. The next name is tried only when this one has no file of a known
        // kind.
        for (const std::string& name : names) {
            for (const char* kind : kSubtitleKinds) {
                const auto offer = std::find_if(
                    offers.begin(), offers.end(),
                    [&](const SubtitleOffer& o) { return o.language == name && o.kind == kind; });
                if (offer != offers.end()) {
                    // Points into offers, which is not changed while the pointer is used.
                    found = &*offer;
                    break;
                }
            }
            if (found != nullptr) {
                break;
            }
        }
        // Two wishes can end at the same track: "en" and "en-US" both find "en-US" where that is
        // the only English offered, and it is added once. The second wish does not move on to
        // another form.
        if (found != nullptr &&
            std::find(taken.begin(), taken.end(), found->language) == taken.end()) {
            taken.push_back(found->language);
            tracks.append(
                QJsonObject{{QStringLiteral("lang"), QString::fromStdString(found->language)},
                            {QStringLiteral("ext"), QString::fromStdString(found->kind)},
                            {QStringLiteral("url"), QString::fromStdString(found->url)}});
        }
    }
    // Cut from the end, so the languages asked for first are the ones kept.
    while (static_cast<std::size_t>(tracks.size()) > kMostSubtitles) {
        tracks.removeLast();
    }
    return tracks;
}

/// scheme://host[:port] of a web address, without anything else; empty for none.
std::string OriginOf(const std::string& address)
{
    if (!platform::IsWebAddress(address)) {
        return {};
    }
    const QUrl url(QString::fromStdString(address));
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    return url
        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                  QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

// Sets only the reason; the kind is already AskDownloader by default.
PeerTubeLookup AskDownloader(std::string why)
{
    PeerTubeLookup lookup;
    lookup.why = std::move(why);
    return lookup;
}

PeerTubeAnswer Fetch(const std::string& address, const std::atomic<bool>* cancel)
{
    PeerTubeAnswer answer;
    platform::HttpLimits limits;
    limits.maxBytes = kMostRecordBytes;
    limits.deadlineSeconds = kRecordSeconds;
    // An instance out there may not redirect the record's request to this machine or its
    // network, as no search may.
    limits.publicOnly = !platform::IsLocalHost(platform::HostOf(address));
    limits.cancel = cancel;
    // The body grows piece by piece, and the callback returns true each time to go on; the bound
    // on its size is in the limits, not here. After a failure the body may hold only a part, so
    // the failure must be looked at before the body is used.
    const platform::HttpResult result = platform::HttpFetch(
        address,
        [&answer](const char* data, std::size_t size) {
            answer.body.append(data, size);
            return true;
        },
        limits);
    answer.status = result.status;
    answer.failure = result.failure;
    return answer;
}

}  // namespace

std::optional<PeerTubeRecord> ParsePeerTubeRecord(std::string_view json, std::string_view base)
{
    const QJsonDocument document = Parse(json);
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject video = document.object();
    const QJsonValue files = video.value(QLatin1String("files"));
    const QJsonValue playlists = video.value(QLatin1String("streamingPlaylists"));
    // Either list is enough, as a video may have only plain files or only streaming playlists. An
    // empty list is still a record: it is ChooseMpeg4File that then finds nothing to fetch.
    if (!video.value(QLatin1String("name")).isString() ||
        (!files.isArray() && !playlists.isArray())) {
        return std::nullopt;
    }
    PeerTubeRecord record;
    record.name = Text(video, "name");
    record.uploader = Text(video.value(QLatin1String("account")).toObject(), "displayName");
    record.uploadDate = UploadDateOf(Text(video, "publishedAt"));
    record.description = Text(video, "description");
    record.cover = CoverOf(video, base);
    record.live = video.value(QLatin1String("isLive")).toBool(false);
    // The plain files must go in before the playlists' files, since ChooseMpeg4File keeps the
    // first of equals. Entries that are no objects are skipped without failing the record.
    for (const QJsonValue file : files.toArray()) {
        if (file.isObject()) {
            record.files.push_back(FileOf(file.toObject()));
        }
    }
    for (const QJsonValue playlist : playlists.toArray()) {
        for (const QJsonValue file : playlist.toObject().value(QLatin1String("files")).toArray()) {
            if (file.isObject()) {
                record.files.push_back(FileOf(file.toObject()));
            }
        }
    }
    return record;
}

std::optional<PeerTubeFile> ChooseMpeg4File(const PeerTubeRecord& record, int maxResolution,
                                            std::string& why)
{
    // The reason is written only where nothing is returned; on success it is left as the caller
    // passed it.
    if (record.live) {
        why = "a live stream";
        return std::nullopt;
    }
    // Sound alone beside the pictures: the downloader merges the best picture with it.
    const bool apart = std::any_of(record.files.begin(), record.files.end(), [](const auto& f) {
        // An optional without a value does not equal false, so only a stated lack of picture or
        // sound counts. One such file is enough to turn down the whole video, even when other
        // files have both.
        return f.video == false || f.audio == false;
    });
    if (apart) {
        why = "its picture and sound come apart";
        return std::nullopt;
    }
    std::vector<const PeerTubeFile*> fitting;
    for (const PeerTubeFile& file : record.files) {
        // The container is judged by the address alone. A file whose resolution is 0 is left out
        // because it could not be ranked against the cap.
        if (!file.url.empty() && file.resolution > 0 && ExtensionOfAddress(file.url) == "mp4") {
            fitting.push_back(&file);
        }
    }
    if (fitting.empty()) {
        why = "no plain MPEG-4 file";
        return std::nullopt;
    }
    // yt-dlp's "res:N": up to the cap the higher the better, above it the lower; any under it
    // before any above.
    const auto rank = [maxResolution](const PeerTubeFile* f) {
        // A cap of 0 or less means no cap, so each file counts as under it.
        const bool under = maxResolution <= 0 || f->resolution <= maxResolution;
        // Tuples compare from left to right and true is above false. With a cap of 720, heights
        // 480, 720, 1080 and 1440 become (true, 480), (true, 720), (false, -1080) and (false,
        // -1440), so the order of choice is 720, 480, 1080, 1440. Frame rate and then size decide
        // only between equal resolutions.
        return std::make_tuple(under, under ? f->resolution : -f->resolution, f->fps, f->size);
    };
    // The first of equals: the plain files before the streaming playlists' copies.
    const PeerTubeFile* best = fitting.front();
    for (const PeerTubeFile* file : fitting) {
        if (rank(file) > rank(best)) {
            best = file;
        }
    }
    // Returned as a copy, so the result does not depend on the record the pointers lead into.
    return *best;
}

std::vector<SubtitleOffer> ParsePeerTubeCaptions(std::string_view json, std::string_view base)
{
    std::vector<SubtitleOffer> offers;
    const QJsonDocument document = Parse(json);
    // Text that is no JSON object, or has no list under "data", gives an empty array here, so the
    // loop does not run and no offers come back.
    for (const QJsonValue value : document.object().value(QLatin1String("data")).toArray()) {
        const QJsonObject caption = value.toObject();
        SubtitleOffer offer;
        // A caption without a language is English to yt-dlp.
        offer.language = Text(caption.value(QLatin1String("language")).toObject(), "id");
        if (offer.language.empty()) {
            offer.language = "en";
        }
        offer.url = Joined(base, Text(caption, "fileUrl"));
        if (offer.url.empty()) {
            offer.url = Joined(base, Text(caption, "captionPath"));
        }
        // An empty address has no extension and so no known kind; "captions/a.VTT" in an address's
        // path gives "vtt", the spelling kSubtitleKinds is compared with.
        offer.kind = ExtensionOfAddress(offer.url);
        const bool known = std::any_of(std::begin(kSubtitleKinds), std::end(kSubtitleKinds),
                                       [&offer](const char* kind) { return offer.kind == kind; });
        if (!offer.url.empty() && known && IsLanguage(offer.language)) {
            offers.push_back(std::move(offer));
        }
    }
    return offers;
}

std::string FinishPlanOf(const PeerTubeRecord& record, const std::vector<SubtitleOffer>& captions,
                         const MediaExtras& extras, const std::string& watchPage,
                         const std::string& videoId)
{
    QJsonObject plan;
    if (extras.embedMetadata) {
        QJsonObject meta;
        // Leaves empty values out, so the plan has no key for what the record did not give.
        const auto put = [&meta](const char* key, const std::string& value) {
            if (!value.empty()) {
                meta[QLatin1String(key)] = QString::fromStdString(value);
            }
        };
        put("title", record.name);
        put("uploader", record.uploader);
        put("upload_date", record.uploadDate);
        put("webpage_url", watchPage);
        put("id", videoId);
        if (!record.description.empty()) {
            // Characters as Python counts them: a pair of UTF-16 halves is one.
            const QString description = QString::fromStdString(record.description);
            // The limit is counted in whole code points, so the cut cannot fall inside a surrogate
            // pair: 5000 emoji, which take 10000 UTF-16 units, are kept whole.
            const QList<uint> points = description.toUcs4();
            meta[QStringLiteral("description")] =
                points.size() > kMostDescriptionChars
                    ? QString::fromUcs4(reinterpret_cast<const char32_t*>(points.data()),
                                        kMostDescriptionChars)
                    : description;
        }
        // Set even if no value was found for it, so wanting metadata is enough to make the plan
        // non-empty.
        plan[QStringLiteral("meta")] = meta;
        if (!record.cover.empty()) {
            plan[QStringLiteral("cover")] = QString::fromStdString(record.cover);
        }
    }
    if (!extras.subtitleLanguages.empty()) {
        // When none of the wanted languages is found, both subtitle keys stay out, and without
        // metadata the plan is then empty.
        const QJsonArray tracks = SubtitleTracks(captions, extras.subtitleLanguages);
        if (!tracks.isEmpty()) {
            plan[QStringLiteral("subtitles")] = tracks;
            plan[QStringLiteral("subtitles_beside")] = extras.subtitlesBeside;
        }
    }
    // An empty plan becomes an empty string, not "{}", because an empty finish means there is
    // nothing left to do.
    return plan.isEmpty() ? std::string()
                          : QJsonDocument(plan).toJson(QJsonDocument::Compact).toStdString();
}

std::string PeerTubeRecordAddress(const std::string& watchPage, const std::string& videoId)
{
    const std::string origin = OriginOf(watchPage);
    // The id goes into the path without escaping, so only characters that cannot change the
    // address's shape are let through; a slash or a question mark in it would make it ask for
    // something else.
    const bool plain = !videoId.empty() && videoId.size() <= 64 &&
                       std::all_of(videoId.begin(), videoId.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
                       });
    return origin.empty() || !plain ? std::string() : origin + "/api/v1/videos/" + videoId;
}

bool FetchesPeerTubeDirectly(const DownloadItem& item, bool nativeTransfers,
                             const std::string& cookies)
{
    // The address is built here only to see that it can be: a row whose page or id gives none
    // stays with the downloader. The extractor's name is compared without regard to case.
    return nativeTransfers && cookies.empty() && !item.login &&
           item.format == DownloadFormat::Mp4 && Lower(item.extractor) == "peertube" &&
           !PeerTubeRecordAddress(item.url, item.videoId).empty();
}

PeerTubeLookup JudgePeerTubeAnswers(const PeerTubeAnswer& record,
                                    const std::optional<PeerTubeAnswer>& captions,
                                    const std::string& watchPage, const std::string& videoId,
                                    int maxResolution, const MediaExtras& extras)
{
    // Comes before the status, since an answer that broke off can still carry a status of 200 with
    // half a body.
    if (record.failure != platform::HttpFailure::None) {
        return AskDownloader("the instance's record did not come whole");
    }
    // Of the failing answers only these two end the row; other statuses, such as 403 or 500, leave
    // the video to the downloader, which may still get it.
    if (record.status == 404 || record.status == 410) {
        PeerTubeLookup gone;
        gone.kind = PeerTubeLookup::Kind::Gone;
        gone.why = "the PeerTube instance answered " + std::to_string(record.status) +
                   ": it has no such video";
        return gone;
    }
    if (record.status != 200) {
        return AskDownloader("the instance answered " + std::to_string(record.status));
    }
    const std::string base = OriginOf(watchPage);
    const std::optional<PeerTubeRecord> video = ParsePeerTubeRecord(record.body, base);
    if (!video) {
        return AskDownloader("the answer is no PeerTube video record");
    }
    std::string why;
    const std::optional<PeerTubeFile> file = ChooseMpeg4File(*video, maxResolution, why);
    if (!file) {
        return AskDownloader(why);
    }
    std::vector<SubtitleOffer> offers;
    // Missing or failed captions leave the offers empty, and the lookup still becomes a Fetch,
    // with a plan that has no subtitles.
    if (captions && captions->failure == platform::HttpFailure::None && captions->status == 200) {
        offers = ParsePeerTubeCaptions(captions->body, base);
    }
    PeerTubeLookup lookup;
    lookup.kind = PeerTubeLookup::Kind::Fetch;
    lookup.url = file->url;
    // As the downloader would ask for it: its own agent, and the bytes as they are.
    lookup.headers = {"User-Agent: Mozilla/5.0 (X11; Linux x86_64) Korvana/" KORVANA_VERSION,
                      "Accept-Encoding: identity"};
    lookup.finish = FinishPlanOf(*video, offers, extras, watchPage, videoId);
    // A file whose picture flag is unknown gets past ChooseMpeg4File, which refuses only a stated
    // false. An unknown sound flag does not set this.
    lookup.unlabelled = !file->video.has_value();
    return lookup;
}

PeerTubeLookup LookUpPeerTube(const std::string& watchPage, const std::string& videoId,
                              int maxResolution, const MediaExtras& extras,
                              const std::atomic<bool>* cancel)
{
    // Up to two requests run one after the other, each with its own deadline, so the call can
    // block for about twice kRecordSeconds.
    const std::string address = PeerTubeRecordAddress(watchPage, videoId);
    if (address.empty()) {
        return AskDownloader("no record address");
    }
    const PeerTubeAnswer record = Fetch(address, cancel);
    // Judged first without captions, to learn whether there is a file to fetch at all before a
    // second request is spent.
    PeerTubeLookup lookup =
        JudgePeerTubeAnswers(record, std::nullopt, watchPage, videoId, maxResolution, extras);
    // Past this point the same record is judged again with the captions' answer; the file chosen
    // is the same both times, and only the finish plan can differ.
    if (lookup.kind != PeerTubeLookup::Kind::Fetch || extras.subtitleLanguages.empty()) {
        return lookup;
    }
    // yt-dlp asks for the captions too, and goes on without them when they cannot be had.
    return JudgePeerTubeAnswers(record, Fetch(address + "/captions", cancel), watchPage, videoId,
                                maxResolution, extras);
}
