// SPDX-License-Identifier: MIT
#include "shell/thumbnail_window.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <cstdio>
#include <mutex>

#include "platform/files.h"
#include "platform/jpeg_decoder.h"

namespace {

/// Reads a JPEG with the program's own decoder (bounded in size and time), anything else
/// with Qt's image readers.
QImage DecodePicture(const std::string& path, int maxWidth, int maxHeight, bool& notAPicture)
{
    // The first two bytes choose the decoder, whatever the file is called. The resize cuts head to
    // what was really read, so a one-byte file gives one byte.
    std::string head(2, '\0');
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        head.resize(std::fread(head.data(), 1, 2, file));
        std::fclose(file);
    }
    if (LooksLikeJpeg(head)) {
        std::optional<Picture> picture = DecodeJpegFile(path, maxWidth, maxHeight);
        if (!picture) {
            notAPicture = true;
            return {};
        }
        // QImage only borrows the pixels handed to it, and picture dies at the return, so copy()
        // makes the image own them. The row length is given because the rows are packed: 5 pixels
        // take 15 bytes, where QImage would otherwise expect rows padded to 16.
        return QImage(reinterpret_cast<const uchar*>(picture->rgb.data()), picture->width,
                      picture->height, qsizetype{picture->width} * 3, QImage::Format_RGB888)
            .copy();
    }
    QImage image;
    if (!image.load(QString::fromStdString(path))) {
        notAPicture = true;
    }
    return image;
}

}  // namespace

ThumbnailResult FetchThumbnail(const std::string& address, const std::string& file,
                               const platform::HttpLimits& limits, int maxWidth, int maxHeight)
{
    ThumbnailResult result;
    if (file.empty()) {
        result.reason = "no private folder could be made in " + platform::TempFolder();
        return result;
    }
    // One fetch at a time has the file: one that was dropped is not awaited, and ends soon
    // after it sees its cancel.
    static std::mutex scratch;
    // Held through decoding and removal too, so the next fetch cannot overwrite or delete the file
    // while this one still reads it.
    const std::lock_guard hold(scratch);
    if (!platform::DownloadToFile(address, file, limits, &result.reason)) {
        platform::RemoveFile(file);
        // ThumbnailPreview takes an empty reason for a fetch that worked, so a failure must not
        // leave without one.
        if (result.reason.empty()) {
            result.reason = "the thumbnail could not be fetched";
        }
        return result;
    }
    result.picture = DecodePicture(file, maxWidth, maxHeight, result.notAPicture);
    platform::RemoveFile(file);
    return result;
}

ThumbnailFetch::ThumbnailFetch(std::string address, std::string file, platform::HttpLimits limits,
                               int maxWidth, int maxHeight, QObject* parent)
    : QObject(parent)
{
    m_task = beside::Run(
        this,
        [address = std::move(address), file = std::move(file), limits, maxWidth,
         maxHeight](const beside::Context& context) mutable {
            // Set on the task's own copy of limits, hence the mutable lambda. The transfer gets
            // its cancel flag only here, once the context exists.
            limits.cancel = &context.CancelFlag();
            return FetchThumbnail(address, file, limits, maxWidth, maxHeight);
        },
        [this](const ThumbnailResult& result) { Q_EMIT done(result); });
}

ThumbnailFetch::~ThumbnailFetch() = default;

ThumbnailWindow::ThumbnailWindow(const std::string& title, const QImage& picture,
                                 const ThumbnailBox& place)
    : QWidget(nullptr,
              Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("thumbnailWindow"));
    // Closing must destroy the window: ThumbnailPreview waits for that to enable the main window
    // again.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(title));
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("thumbnailPicture"));
    label->setPixmap(QPixmap::fromImage(picture));
    // Placed by hand, without a layout, so place must have room for the picture and this offset.
    label->setGeometry(5, 5, picture.width(), picture.height());
    move(place.x, place.y);
    setFixedSize(place.width, place.height);
}

void ThumbnailWindow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Qt tells the main Return key from Enter on the keypad, so both are named.
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
