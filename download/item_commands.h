// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <string>

/// Flash video, MPEG-4, and the sound alone: as MP3, or as the site has it (Audio).
enum class DownloadFormat { Flv, Mp4, Mp3, Audio };
inline bool IsAudio(DownloadFormat format)
{
    return format == DownloadFormat::Mp3 || format == DownloadFormat::Audio;
}
/// The files the sound alone is saved as, by its codec: AAC as M4A, Opus, Vorbis as OGG, MP3,
/// FLAC.
inline constexpr std::array<const char*, 5> kAudioExtensions = {"m4a", "opus", "ogg", "mp3",
                                                                "flac"};

/// Characters that file names cannot hold, removed from titles in this order.
inline constexpr std::array<char, 9> kForbiddenNameChars = {'/', '\\', ':', '*', '?',
                                                            '"', '<',  '>', '|'};

/// A file name holds at most 255 bytes; a saved video's name is its title, a "[n]" when the
/// name is taken, and ".flv" or ".mp4". Titles are kept short enough for n up to 10 digits.
inline constexpr std::size_t kMaxTitleBytes = 255 - 4 - 12;

/// What a video whose title leaves nothing for a name is saved as.
inline constexpr const char* kEmptyTitleStem = "video";

/// The title with every forbidden character removed, and the control and bidirectional
/// formatting characters that would hide or disguise a name; nothing else changes.
std::string CleanTitle(const std::string& title);

/// The text cut to at most maxBytes at a UTF-8 character boundary.
std::string ShortenUtf8(const std::string& text, std::size_t maxBytes);

/// The file name stem a video is saved under: the cleaned title without leading dots (they
/// hide a file), shortened to kMaxTitleBytes; kEmptyTitleStem when nothing is left.
std::string TargetStem(const std::string& title);
