// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QObject>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "download/thumbnail_fit.h"
#include "platform/beside.h"
#include "platform/http.h"

class QLabel;

/// A thumbnail is never near this; a larger answer is not one.
inline constexpr std::size_t kMaxThumbnailBytes = 8u << 20;
inline constexpr long kThumbnailDeadlineSeconds = 30;

/// What a thumbnail fetch brought: a picture, or why there is none.
struct ThumbnailResult {
    QImage picture;
    std::string reason;        ///< the fetch failed: why
    bool notAPicture = false;  ///< fetched, but no picture could be made of it
};

/// Fetches a thumbnail into file and decodes it no larger than maxWidth x maxHeight. Blocks:
/// for a thread of its own.
ThumbnailResult FetchThumbnail(const std::string& address, const std::string& file,
                               const platform::HttpLimits& limits, int maxWidth, int maxHeight);

/// One thumbnail fetch beside the window: it runs on a thread of its own and hands its
/// result to done on the thread that started it. Deleting it cancels the fetch.
class ThumbnailFetch final : public QObject {
    Q_OBJECT
public:
    ThumbnailFetch(std::string address, std::string file, platform::HttpLimits limits, int maxWidth,
                   int maxHeight, QObject* parent = nullptr);
    ~ThumbnailFetch() override;

Q_SIGNALS:
    void done(const ThumbnailResult& result);

private:
    /// Dropped with the fetch: its transfer is aborted, never awaited.
    beside::Task m_task;
};

/// The small tool window that shows a thumbnail, sized to it. Escape, Enter and its close
/// box close it; it is deleted when closed.
class ThumbnailWindow final : public QWidget {
public:
    ThumbnailWindow(const std::string& title, const QImage& picture, const ThumbnailBox& place);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
