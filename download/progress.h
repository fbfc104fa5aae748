// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

/// Every progress line of the downloader begins with this.
inline constexpr const char* kProgressMarker = "Retrieving video data:";
/// The reader ends after this many reads without a progress line, in all.
inline constexpr int kIdleReadLimit = 10;
/// Bytes asked for by every read; the buffer is larger, so a chunk always ends in a zero.
inline constexpr std::size_t kReadSize = 220;
inline constexpr std::size_t kBufferSize = 256;
/// Output without a line end for longer than this is no line the downloader prints (its
/// longest, a media address, stays far below): reads inside it count as idle again.
inline constexpr std::size_t kLongestLine = std::size_t{64} * 1024;

struct ProgressResult {
    bool hasMarker = false;
    std::optional<std::string> text;  ///< for StatusLine
};

/// The StatusLine text for one chunk of the downloader's output: "Download" and the first
/// progress line from its marker's colon through the ")" after the byte counts and one more
/// character; nothing without a "%" in it. A progress line begins a line: its marker stands
/// after a line end, or at the chunk's start when the chunk begins a line (atLineStart).
ProgressResult ProgressText(const std::string& chunk, bool atLineStart = true);

/// The percentage a StatusLine text shows, or nothing when the size is unknown ("---.-").
std::optional<double> ProgressPercent(const std::string& statusText);

/// The name with ".ext" appended unless it already has an extension: a dot with no space
/// anywhere after it.
std::string WithExtension(const std::string& name, const std::string& ext);

/// What the reader needs of the world, so it can be run against any output.
struct ReaderHooks {
    std::function<std::size_t(char* buffer, std::size_t size)> read;
    std::function<void(const std::string& text)> status;
    std::function<void()> hide;
    std::function<void(int milliseconds)> pause;
    const std::atomic<bool>* cancelled = nullptr;
};

/// Reads the downloader's output in chunks of kReadSize bytes until kIdleReadLimit chunks in
/// all held no progress line (then it hides the window and ends) or the download is cancelled
/// (then it ends at once, leaving the window alone). A chunk counts only when a line ends in it
/// or the output has ended (an empty read): a chunk that falls wholly inside one line, such as
/// a long media address, does not, unless that line has passed kLongestLine.
void RunProgressReader(const ReaderHooks& hooks);
