// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"
#include "platform/settings.h"

struct DownloadItem;

// A PeerTube video's record names its files: Korvana reads it from the instance itself and
// fetches the file it would choose, with no downloader reading the watch page first. What
// the record does not settle (a live stream, picture and sound apart, an answer that is no
// record) is the downloader's, as before.

/// One file of a PeerTube video, as its record names it.
struct PeerTubeFile {
    std::string url;
    /// Lines of the shorter side: of width and height where the record gives both, else its
    /// resolution; 0 for sound alone.
    int resolution = 0;
    int fps = 0;
    long long size = -1;
    /// Whether it has a picture and sound; nullopt where the record does not say (before
    /// PeerTube 6.3).
    std::optional<bool> video;
    std::optional<bool> audio;
    bool operator==(const PeerTubeFile&) const = default;
};

/// What Korvana takes of a video's record.
struct PeerTubeRecord {
    std::string name;
    std::string uploader;    ///< the account's display name, as yt-dlp takes it
    std::string uploadDate;  ///< of publishedAt, YYYYMMDD in UTC; empty when it is no date
    std::string description;
    std::string cover;  ///< an http(s) address; empty when it has none
    bool live = false;
    /// Its files: the plain ones, then those of its streaming playlists.
    std::vector<PeerTubeFile> files;
};

/// The record in a reply of /api/v1/videos/{id}, its paths joined to base ("https://host"); nothing
/// when the reply is no PeerTube video record (no object, no name, no list of files).
std::optional<PeerTubeRecord> ParsePeerTubeRecord(std::string_view json, std::string_view base);

/// The file an MPEG-4 download of the video takes, chosen as the downloader chooses it: the
/// highest resolution up to the cap (the lowest above it where none is), then the higher frame
/// rate, then the larger file. Nothing, and why for the log, for a live stream, a video whose
/// picture and sound come apart (the downloader merges them), or no plain MPEG-4 file with both.
std::optional<PeerTubeFile> ChooseMpeg4File(const PeerTubeRecord& record, int maxResolution,
                                            std::string& why);

/// One subtitle a video offers: its language and where it is.
struct SubtitleOffer {
    std::string language;
    std::string url;
    std::string kind;  ///< its file's extension: vtt, srt, ass or ttml
    bool operator==(const SubtitleOffer&) const = default;
};

/// The captions in a reply of /api/v1/videos/{id}/captions ({"data": [{"language": {"id"},
/// "fileUrl" or "captionPath"}]}), joined to base, in its order; only files that can go into a
/// video are taken. Empty for anything else.
std::vector<SubtitleOffer> ParsePeerTubeCaptions(std::string_view json, std::string_view base);

/// What a fetched video gets besides picture and sound, as download.py's finish_plan writes it
/// for an MPEG-4 file (a JSON object; empty when there is nothing to do): the title, uploader,
/// date, description, watch page and id with a cover where the metadata is wanted; and the
/// subtitles wanted, each language's own first ("en" takes "en-US" where it has no "en"), in
/// the file or beside it.
std::string FinishPlanOf(const PeerTubeRecord& record, const std::vector<SubtitleOffer>& captions,
                         const MediaExtras& extras, const std::string& watchPage,
                         const std::string& videoId);

/// The address of a video's record on the instance of its watch page
/// (scheme://host[:port]/api/v1/videos/ID); empty when the page is no web address or the id
/// is none PeerTube gives (letters, digits and hyphens, at most 64).
std::string PeerTubeRecordAddress(const std::string& watchPage, const std::string& videoId);

/// Whether a row's video is looked up on its PeerTube instance and fetched by Korvana itself:
/// an MPEG-4 download of a PeerTube video, no account, no cookies, Korvana's own transfers on.
bool FetchesPeerTubeDirectly(const DownloadItem& item, bool nativeTransfers,
                             const std::string& cookies);

/// An answer as the lookup got it.
struct PeerTubeAnswer {
    long status = 0;
    platform::HttpFailure failure = platform::HttpFailure::None;
    std::string body;
};

/// What a row's download does after asking the instance.
struct PeerTubeLookup {
    enum class Kind {
        Fetch,          ///< Korvana fetches url, and finish goes to a downloader when not empty
        Gone,           ///< the instance has no such video (404, 410): the row fails
        AskDownloader,  ///< anything else: the downloader reads the page, as without a lookup
    };
    Kind kind = Kind::AskDownloader;
    std::string url;
    std::vector<std::string> headers;
    std::string finish;
    /// The record does not say that the file holds a picture: it is looked at once fetched.
    bool unlabelled = false;
    /// Why the downloader is asked (for the log), or the row's reason when the video is gone.
    std::string why;
};

/// The most of a record or of its captions that is read, and how long each may take.
inline constexpr std::size_t kMostRecordBytes = std::size_t{4} << 20;
inline constexpr long kRecordSeconds = 20;

/// What the answers of the instance make of a row's download: the record's answer, and the
/// captions' (asked only when subtitles are wanted and the record has a file that fits;
/// nullopt otherwise, or when they could not be had: the video is whole without them).
PeerTubeLookup JudgePeerTubeAnswers(const PeerTubeAnswer& record,
                                    const std::optional<PeerTubeAnswer>& captions,
                                    const std::string& watchPage, const std::string& videoId,
                                    int maxResolution, const MediaExtras& extras);

/// Asks the instance of the watch page for the video's record (and its captions where
/// subtitles are wanted), each bounded by kMostRecordBytes and kRecordSeconds, and judges the
/// answers. Blocks: for a thread beside the window; cancel ends it soon, as asking the
/// downloader.
PeerTubeLookup LookUpPeerTube(const std::string& watchPage, const std::string& videoId,
                              int maxResolution, const MediaExtras& extras,
                              const std::atomic<bool>* cancel);
