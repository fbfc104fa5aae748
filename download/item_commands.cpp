// SPDX-License-Identifier: MIT
#include "download/item_commands.h"

#include <algorithm>

#include "download/downloader_child.h"
#include "download/thumbnail_window.h"
#include "shell/app.h"
#include "shell/ids.h"

std::string CleanTitle(const std::string& title)
{
    std::string clean = title;
    for (const char forbidden : kForbiddenNameChars) {
        std::erase(clean, forbidden);
    }
    return clean;
}

std::string ShortenUtf8(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t cut = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character cut through.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) {
        --cut;
    }
    return text.substr(0, cut);
}

std::string TargetStem(const std::string& title)
{
    return ShortenUtf8(CleanTitle(title), kMaxTitleBytes);
}

void RunItemCommand(App& app, ItemCommandMode mode)
{
    tk::Toolkit& t = app.toolkit;
    for (int row = 0; row < t.ListRowCount(id::ResultList); ++row) {
        if (!t.IsRowSelected(id::ResultList, row)) {
            continue;
        }
        const std::string videoId = t.ListCellText(id::ResultList, row, column::Id);
        const std::string title = t.ListCellText(id::ResultList, row, column::Title);
        const VideoRecord* record = app.records.FindById(videoId);
        if (record == nullptr) {
            continue;
        }
        switch (mode) {
            case ItemCommandMode::Open:
                t.OpenUrl(record->url);
                return;
            case ItemCommandMode::Preview:
                ShowThumbnail(app, record->thumbnailUrl);
                return;
            case ItemCommandMode::Download: {
                std::string folder = app.saveFolder;
                if (folder.empty() || folder.back() != '/') {
                    folder += '/';
                }
                // A copy: the download runs an event loop of its own meanwhile.
                const std::string url = record->url;
                if (app.downloadVideo) {
                    app.downloadVideo(app, folder + TargetStem(title), url);
                } else {
                    DownloadVideo(app, folder + TargetStem(title), url);
                }
                break;
            }
        }
    }
}

void PreviewCommand(App& app)
{
    app.toolkit.EnableWindow(id::MainWindow, false);
    RunItemCommand(app, ItemCommandMode::Preview);
    app.toolkit.EnableWindow(id::MainWindow, true);
}

void DownloadCommand(App& app, DownloadFormat format)
{
    tk::Toolkit& t = app.toolkit;
    app.downloadFormat = format;
    app.saveFolder = t.ChooseFolder(app.text[Text::SelectDirectory], app.lastFolder);
    if (app.saveFolder.empty()) {
        return;
    }
    if (t.ListRowCount(id::ResultList) > 0) {
        t.HideWindow(id::MainWindow, true);
        RunItemCommand(app, ItemCommandMode::Download);
        t.HideWindow(id::MainWindow, false);
    }
    app.lastFolder = app.saveFolder;
}
