// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

/// What kinds of track a saved video holds, as its container's own head says.
struct MediaTracks {
    bool video = false;
    bool audio = false;
    bool operator==(const MediaTracks&) const = default;
};

/// The tracks an MPEG-4 file's boxes name (the handler of each track in its moov box) or a
/// Flash video's header flags; nothing for bytes that are neither, a head cut short, or one
/// that names neither picture nor sound.
/// bytes holds the file from its start, or as much of it as moov needs.
std::optional<MediaTracks> TracksIn(std::string_view bytes);

/// TracksIn of a file on disk: its top-level boxes are walked on disk and only its moov box
/// (at most 64 MiB) read; nothing for a file that cannot be read.
std::optional<MediaTracks> TracksOfFile(const std::string& path);
