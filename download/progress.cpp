// SPDX-License-Identifier: MIT
#include "download/progress.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "search/reply_text.h"
#include "shell/app.h"
#include "shell/ids.h"

ProgressResult ProgressText(const std::string& chunk)
{
    ProgressResult result;
    const std::size_t marker = chunk.find(kProgressMarker);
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
    for (;;) {
        if (hooks.cancelled->load()) {
            return;
        }
        hooks.read(buffer.data(), kReadSize);
        if (hooks.cancelled->load()) {
            return;
        }
        const std::string chunk(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
        const ProgressResult result = ProgressText(chunk);
        buffer.fill('\0');
        if (result.text) {
            hooks.status(*result.text);
            hooks.pause(2);
        }
        if (result.hasMarker) {
            continue;
        }
        if (++idle >= kIdleReadLimit) {
            hooks.hide();
            hooks.pause(50);
            return;
        }
    }
}

void OpenProgressWindow(App& app, const std::string& fileName)
{
    tk::Toolkit& t = app.toolkit;
    constexpr int kWidth = 255;
    constexpr int kHeight = 110;
    t.OpenWindow(id::ProgressWindow, app.text[Text::Downloading] + fileName,
                 (t.ScreenWidth() - kWidth) / 2, (t.ScreenHeight() - kHeight) / 2, kWidth, kHeight,
                 tk::WindowKind::Fixed);
    t.AddFrame(id::ProgressFrame, id::ProgressWindow, 10, 5, 235, 66);
    t.AddText(id::ProgressLabel, id::ProgressWindow, app.text.progressLabelX(), 30, 180, 20,
              app.text[Text::DownloadInProgress]);
    t.AddProgressBar(id::ProgressBar, id::ProgressWindow, 20, 52, 215, 12);
    t.AddEntry(id::StatusLine, id::ProgressWindow, 10, 80, 235, 20, "", tk::EntryKind::ReadOnly);
    t.SetControlFont(id::ProgressLabel, id::BoldFont);
    t.SetControlFont(id::StatusLine, id::BoldFont);
    t.SetAccessibleName(id::ProgressBar, app.text[Text::DownloadInProgress]);
    t.SetAccessibleName(id::StatusLine, app.text[Text::DownloadInProgress]);
}
