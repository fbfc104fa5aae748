// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "download/plain_failure.h"
#include "platform/http_transfers.h"

/// One fragment of a video served in pieces: its address, and where the piece is a part of a
/// larger file (fragmented MPEG-4 by byte ranges), its first and last byte there.
struct MediaFragment {
    std::string url;
    long long first = -1;  ///< -1: the whole answer is the piece
    long long last = -1;
    bool operator==(const MediaFragment&) const = default;
};

/// The most fragments one video is fetched in by Korvana; a longer list is a downloader's.
inline constexpr std::size_t kMostFragments = 50000;

/// A media file a downloader found and left to Korvana: plain HTTP(S), one file, or the
/// fragments of one (HLS or DASH) that are joined into one file in order.
struct MediaRequest {
    std::string url;
    std::vector<std::string> headers;  ///< "Name: value", as the downloader would send them
    /// Where the finished video goes; its partial file and identity are beside it.
    std::string file;
    std::chrono::milliseconds stallLimit{30000};
    /// The most an answer without a length may bring (see platform::FileTransfer).
    long long mostBytes = platform::FileTransfer::kMostUnannouncedBytes;
    /// In order, an init section first; empty for one plain file (url).
    std::vector<MediaFragment> fragments;
    /// What a downloader does with the file once it is fetched (its container made, the
    /// title, cover and subtitles put in), as the downloader wrote it: a JSON object that
    /// goes back to it as it came. Empty when the fetched file is the video as it stands.
    std::string finish;
    /// Nothing the page said tells that the file holds a picture: it is looked at once fetched.
    bool unlabelled = false;
    bool operator==(const MediaRequest&) const = default;
};

// What a transfer tells while it runs, whoever runs it: a warm downloader (its JSON lines),
// Korvana's own transfer, or window mode's child (its progress lines). One kind each, so that
// whoever takes them cannot read a field another kind never has.

/// Bytes came.
struct TransferProgress {
    long long done = 0;    ///< -1 where only the downloader's line tells how far it is
    long long total = -1;  ///< -1 while unknown
    /// The downloader's own progress line, where it prints one (window mode's child): the
    /// progress window shows it as it is.
    std::string line;

    /// How far it is in percent: by the counts when the total is known, else as the line
    /// says; nothing when neither tells.
    std::optional<double> Percent() const;
    bool operator==(const TransferProgress&) const = default;
};
/// A downloader began a step of its work (the page, the formats): it is alive, though no
/// bytes come yet.
struct TransferStep {
    std::string step;
    bool operator==(const TransferStep&) const = default;
};
/// The file changed on the server: what its partial file held is gone, and it begins again.
struct FileChangedOnServer {
    bool operator==(const FileChangedOnServer&) const = default;
};
/// A downloader found one plain file and leaves it to Korvana: its address and the headers to
/// send; the file to write and the limits are the taker's to set.
struct MediaFound {
    MediaRequest request;
    bool operator==(const MediaFound&) const = default;
};
/// The video is whole in this file.
struct TransferSaved {
    std::string file;
    /// The codec the sound was converted from, where it could not be kept as it was.
    std::string convertedFrom = {};
    bool operator==(const TransferSaved&) const = default;
};
struct TransferFailed {
    /// Korvana's own findings name theirs; Unknown: the words are read for one.
    FailureCause cause = FailureCause::Unknown;
    std::string reason;  ///< the raw words, for the log and the row's details
    bool operator==(const TransferFailed&) const = default;
};
/// A warm downloader has imported yt-dlp and takes requests.
struct DownloaderReady {
    std::string version;  ///< yt-dlp's
    bool operator==(const DownloaderReady&) const = default;
};

using TransferEvent = std::variant<TransferProgress, TransferStep, FileChangedOnServer, MediaFound,
                                   TransferSaved, TransferFailed, DownloaderReady>;

/// The kind's name as the downloaders write it on the wire ("progress", "done", ...), for the
/// log.
const char* KindName(const TransferEvent& event);
/// Whether the transfer's part in the download ends with the event: saved, failed, or a media
/// file left to Korvana. Its downloader is free for another row then.
bool EndsTransfer(const TransferEvent& event);

/// A downloader's line longer than this is none of its events: it is dropped.
inline constexpr std::size_t kLongestEventLine = std::size_t{4} * 1024 * 1024;

/// The event one line of a warm downloader tells (a JSON object, its kind under "event").
/// Nothing, and why for the log, for a line longer than kLongestEventLine, no JSON object, or
/// a kind no downloader writes. A media file that cannot be fetched as named (no web address,
/// a header that is no header line) is a failure of the download, in words the user reads.
std::optional<TransferEvent> TransferEventFromLine(std::string_view line, std::string& why);
