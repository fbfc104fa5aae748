// SPDX-License-Identifier: MIT
#include "download/progress.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/bytes_text.h"

ProgressResult ProgressText(const std::string& chunk, bool atLineStart)
{
    ProgressResult result;
    // Only a line that begins with the marker is the downloader's own: the same words inside
    // a title or a media address are not.
    std::size_t marker = chunk.find(kProgressMarker);
    while (marker != std::string::npos &&
           !(marker == 0 ? atLineStart : chunk[marker - 1] == '\r' || chunk[marker - 1] == '\n')) {
        marker = chunk.find(kProgressMarker, marker + 1);
    }
    if (marker == std::string::npos) {
        return result;
    }
    result.hasMarker = true;
    const std::size_t colon = chunk.find(':', marker);
    const std::string line = "Download" + chunk.substr(colon);
    const std::size_t close = line.find(')');
    if (close == std::string::npos) {
        return result;
    }
    const std::string text =
        BytesToText(line.data(), static_cast<long>(std::min(close + 2, line.size())));
    if (text.find('%') != std::string::npos) {
        result.text = text;
    }
    return result;
}

std::optional<double> ProgressPercent(const std::string& statusText)
{
    const std::size_t colon = statusText.find(':');
    const std::size_t percent = statusText.find('%');
    if (colon == std::string::npos || percent == std::string::npos || percent < colon) {
        return std::nullopt;
    }
    const std::string number = statusText.substr(colon + 1, percent - colon - 1);
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // Only a whole number counts: "---.-" and the like mean the size is not known.
    while (end != nullptr && *end == ' ') {
        ++end;
    }
    if (end == number.c_str() || end == nullptr || *end != '\0' ||
        number.find_first_of("0123456789") == std::string::npos) {
        return std::nullopt;
    }
    return value;
}

std::string WithExtension(const std::string& name, const std::string& ext)
{
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.find(' ', dot) == std::string::npos) {
        return name;
    }
    return name + "." + ext;
}

void RunProgressReader(const ReaderHooks& hooks)
{
    std::array<char, kBufferSize> buffer{};
    int idle = 0;
    // How much of the current line has come without its end: a read inside one long line
    // (a long media address) is no sign that the download has ended.
    std::size_t openLine = 0;
    for (;;) {
        if (hooks.cancelled->load()) {
            return;
        }
        hooks.read(buffer.data(), kReadSize);
        if (hooks.cancelled->load()) {
            return;
        }
        const std::string chunk(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
        const ProgressResult result = ProgressText(chunk, openLine == 0);
        buffer.fill('\0');
        if (result.text) {
            hooks.status(*result.text);
            hooks.pause(2);
        }
        if (result.hasMarker) {
            openLine = 0;
            continue;
        }
        const std::size_t lineEnd = chunk.find_last_of("\r\n");
        if (lineEnd != std::string::npos) {
            openLine = chunk.size() - lineEnd - 1;
        } else if (!chunk.empty()) {
            openLine += chunk.size();
            // Inside a line: it counts only once the line is longer than any honest one.
            if (openLine <= kLongestLine) {
                continue;
            }
        }
        if (++idle >= kIdleReadLimit) {
            hooks.hide();
            hooks.pause(50);
            return;
        }
    }
}
