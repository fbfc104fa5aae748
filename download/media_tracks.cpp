// SPDX-License-Identifier: MIT
// A page that names no codec for its one file may have given the sound alone: once Korvana has
// fetched such a file itself, its container's head tells whether a picture is in it, without
// an ffprobe started for every video.
#include "download/media_tracks.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace {

constexpr std::uint64_t kMostMoovBytes = 64ULL << 20;

std::uint64_t BigEndian(std::string_view bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

/// One box's head at the start of bytes: its type and the sizes of head and whole box; false
/// for a head cut short or a size smaller than its head.
bool BoxHead(std::string_view bytes, std::string_view& type, std::uint64_t& head,
             std::uint64_t& size)
{
    if (bytes.size() < 8) {
        return false;
    }
    size = BigEndian(bytes, 0, 4);
    type = bytes.substr(4, 4);
    head = 8;
    if (size == 1) {
        if (bytes.size() < 16) {
            return false;
        }
        size = BigEndian(bytes, 8, 8);
        head = 16;
    } else if (size == 0) {
        size = bytes.size();  // to the end
    }
    return size >= head;
}

/// The handler types ("vide", "soun") of the tracks in a moov box's payload.
void Handlers(std::string_view payload, int depth, MediaTracks& tracks)
{
    while (depth < 4 && !payload.empty()) {
        std::string_view type;
        std::uint64_t head = 0;
        std::uint64_t size = 0;
        if (!BoxHead(payload, type, head, size) || size > payload.size()) {
            return;
        }
        const std::string_view inner = payload.substr(head, size - head);
        if (type == "trak" || type == "mdia") {
            Handlers(inner, depth + 1, tracks);
        } else if (type == "hdlr" && inner.size() >= 12) {
            const std::string_view handler = inner.substr(8, 4);
            tracks.video = tracks.video || handler == "vide";
            tracks.audio = tracks.audio || handler == "soun";
        }
        payload.remove_prefix(size);
    }
}

std::optional<MediaTracks> FlashTracks(std::string_view bytes)
{
    if (bytes.size() < 5) {
        return std::nullopt;
    }
    const auto flags = static_cast<unsigned char>(bytes[4]);
    const MediaTracks tracks{(flags & 0x01U) != 0, (flags & 0x04U) != 0};
    // Old flvtool cleared the flags: a file that names neither may hold both, as ffmpeg reads it.
    return tracks.video || tracks.audio ? std::optional(tracks) : std::nullopt;
}

}  // namespace

std::optional<MediaTracks> TracksIn(std::string_view bytes)
{
    if (bytes.substr(0, 3) == "FLV") {
        return FlashTracks(bytes);
    }
    while (!bytes.empty()) {
        std::string_view type;
        std::uint64_t head = 0;
        std::uint64_t size = 0;
        if (!BoxHead(bytes, type, head, size)) {
            return std::nullopt;
        }
        if (type == "moov") {
            if (size > bytes.size()) {
                return std::nullopt;
            }
            MediaTracks tracks;
            Handlers(bytes.substr(head, size - head), 0, tracks);
            // No handler read (a compressed moov, a track cut short) tells nothing either.
            return tracks.video || tracks.audio ? std::optional(tracks) : std::nullopt;
        }
        if (size > bytes.size()) {
            return std::nullopt;
        }
        bytes.remove_prefix(size);
    }
    return std::nullopt;
}

std::optional<MediaTracks> TracksOfFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char start[16] = {};
    if (!file.read(start, sizeof start) && file.gcount() < 8) {
        return std::nullopt;
    }
    if (std::string_view(start, 3) == "FLV") {
        return FlashTracks(std::string_view(start, static_cast<std::size_t>(file.gcount())));
    }
    // The boxes before moov (ftyp, mdat: the media itself) are stepped over on disk.
    std::uint64_t at = 0;
    for (int boxes = 0; boxes < 1000; ++boxes) {
        file.clear();
        file.seekg(static_cast<std::streamoff>(at));
        char headBytes[16] = {};
        file.read(headBytes, sizeof headBytes);
        const auto got = static_cast<std::size_t>(file.gcount());
        std::string_view type;
        std::uint64_t head = 0;
        std::uint64_t size = 0;
        const std::string_view bytes(headBytes, got);
        if (got < 8 || BigEndian(bytes, 0, 4) == 0 || !BoxHead(bytes, type, head, size)) {
            return std::nullopt;  // cut short, or a box that runs to the end: no moov after it
        }
        if (type == "moov") {
            if (size > kMostMoovBytes) {
                return std::nullopt;
            }
            std::vector<char> moov(static_cast<std::size_t>(size));
            file.clear();
            file.seekg(static_cast<std::streamoff>(at));
            if (!file.read(moov.data(), static_cast<std::streamsize>(moov.size()))) {
                return std::nullopt;
            }
            return TracksIn(std::string_view(moov.data(), moov.size()));
        }
        at += size;
    }
    return std::nullopt;
}
