// SPDX-License-Identifier: MIT
#include "shell/thumbnail_window.h"

#include <unistd.h>

#include "download/jpeg_decoder.h"
#include "platform/files.h"
#include "platform/http.h"
#include "search/search_backend.h"
#include "shell/app.h"
#include "shell/ids.h"
#include "shell/status_text.h"

namespace {

tk::Toolkit::Decoded DecodeForToolkit(const std::string& path, int& width, int& height,
                                      std::string& rgb, int maxWidth, int maxHeight)
{
    std::string head(2, '\0');
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        head.resize(std::fread(head.data(), 1, 2, file));
        std::fclose(file);
    }
    if (!LooksLikeJpeg(head)) {
        return tk::Toolkit::Decoded::NotMine;
    }
    std::optional<Picture> picture = DecodeJpegFile(path, maxWidth, maxHeight);
    if (!picture) {
        return tk::Toolkit::Decoded::NoPicture;
    }
    width = picture->width;
    height = picture->height;
    rgb = std::move(picture->rgb);
    return tk::Toolkit::Decoded::Picture;
}

}  // namespace

void ShowThumbnail(App& app, const std::string& address)
{
    tk::Toolkit& t = app.toolkit;
    const std::string file = app.workspace.File("thumbnail.jpg");
    platform::HttpLimits limits;
    limits.maxBytes = kMaxThumbnailBytes;
    limits.deadlineSeconds = kThumbnailDeadlineSeconds;
    limits.publicOnly = !SourceIsLocal(app.settings.source, app.settings);
    std::string reason;
    if (file.empty()) {
        reason = "no private folder could be made in " + platform::TempFolder();
    } else if (!platform::DownloadToFile(address, file, limits, &reason)) {
        unlink(file.c_str());
    }
    if (!reason.empty()) {
        t.SetStatusText(id::MainStatus, Filled(app.text[Text::StatusPreviewFailed], {reason}));
        return;
    }
    // The picture is decoded no larger than the screen's free area holds with the window's
    // margin and frame, so the window stays wholly on the screen.
    const tk::Toolkit::Area area = t.AvailableArea();
    const ThumbnailBox largest = LargestThumbnail(area.width, area.height);
    const int maxWidth = largest.width;
    const int maxHeight = largest.height;
    t.SetPictureDecoder(
        [maxWidth, maxHeight](const std::string& path, int& width, int& height, std::string& rgb) {
            return DecodeForToolkit(path, width, height, rgb, maxWidth, maxHeight);
        });
    const bool loaded = t.LoadImage(id::PreviewPicture, file);
    unlink(file.c_str());
    if (!loaded) {
        // No empty window for a picture that is none.
        t.SetStatusText(id::MainStatus, Filled(app.text[Text::StatusPreviewFailed],
                                               {app.text[Text::PreviewNotAPicture]}));
        return;
    }

    const ThumbnailBox place = ThumbnailPlacement(loaded ? t.ImageWidth(id::PreviewPicture) : 0,
                                                  loaded ? t.ImageHeight(id::PreviewPicture) : 0,
                                                  t.ScreenWidth(), t.ScreenHeight());
    t.OpenWindow(id::ThumbnailWindow, app.text[Text::Thumbnail], place.x, place.y, place.width + 10,
                 place.height + 2, tk::WindowKind::ToolHidden);
    t.ShowToolWindow(id::ThumbnailWindow);
    t.AddPicture(id::ThumbnailPicture, id::ThumbnailWindow, 5, 5, loaded ? id::PreviewPicture : -1);
    t.ResizeWindow(id::ThumbnailWindow, place.x, place.y, place.width, place.height);
    // It takes the keyboard: Escape or Enter closes it, as its close button does.
    t.AddCloseKeys(id::ThumbnailWindow);
    t.BringToFront(id::ThumbnailWindow);

    // Every event meanwhile is this window's to take; a close request from any window ends it.
    while (t.WaitEvent().type != tk::EventType::Close) {
    }
    t.CloseWindow(id::ThumbnailWindow);
    t.FreeImage(id::PreviewPicture);
}
