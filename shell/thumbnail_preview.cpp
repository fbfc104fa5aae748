// SPDX-License-Identifier: MIT
#include "shell/thumbnail_preview.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/qt_text.h"
#include "search/search_backend.h"
#include "shell/session.h"
#include "shell/status_text.h"
#include "shell/thumbnail_window.h"

ThumbnailPreview::ThumbnailPreview(Session& session, QWidget* window, QWidget* back)
    : QObject(window), m_session(session), m_window(window), m_back(back)
{
}

ThumbnailPreview::~ThumbnailPreview()
{
    // The window is going too: the picture's window goes without handing anything back.
    m_fetch.reset();
    if (m_shown) {
        disconnect(m_shown, nullptr, this, nullptr);
        delete m_shown.data();
    }
}

void ThumbnailPreview::Drop()
{
    m_fetch.reset();
    delete m_shown.data();
}

void ThumbnailPreview::Fetch(const RecordView& row)
{
    Q_EMIT status(Q(m_session.text[Text::StatusFetchingPreview]));
    const Settings& settings = m_session.settings;
    const std::string address(row.thumbnailUrl);
    platform::HttpLimits limits;
    limits.maxBytes = kMaxThumbnailBytes;
    limits.deadlineSeconds = kThumbnailDeadlineSeconds;
    limits.publicOnly = !ThumbnailMayBeLocal(row, settings);
    // The picture is decoded no larger than the screen's free area holds with the window's
    // margin and frame, so the window stays wholly on the screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    const ThumbnailBox largest = LargestThumbnail(area.width(), area.height());
    m_fetch.reset();
    m_fetch = std::make_unique<ThumbnailFetch>(address, m_session.workspace.File("thumbnail.jpg"),
                                               limits, largest.width, largest.height);
    connect(m_fetch.get(), &ThumbnailFetch::done, this,
            [this](const ThumbnailResult& result) { Arrived(result); });
}

void ThumbnailPreview::Arrived(const ThumbnailResult& result)
{
    // The fetch's thread has ended with this call; the object goes once it has returned.
    m_fetch.release()->deleteLater();
    const UiText& text = m_session.text;
    if (!result.reason.empty()) {
        Q_EMIT status(Q(Filled(text[Text::StatusPreviewFailed], {result.reason})));
        return;
    }
    if (result.notAPicture || result.picture.isNull()) {
        // No empty window for a picture that is none.
        Q_EMIT status(Q(Filled(text[Text::StatusPreviewFailed], {text[Text::PreviewNotAPicture]})));
        return;
    }
    Q_EMIT status({});
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen != nullptr ? screen->size() : QSize();
    const ThumbnailBox place = ThumbnailPlacement(result.picture.width(), result.picture.height(),
                                                  size.width(), size.height());
    delete m_shown.data();
    auto* shown = new ThumbnailWindow(text[Text::Thumbnail], result.picture, place);
    m_shown = shown;
    // The main window takes no input while the picture is shown, and comes back when it goes.
    m_window->setEnabled(false);
    connect(shown, &QObject::destroyed, this, [this] {
        m_window->setEnabled(true);
        m_window->raise();
        m_window->activateWindow();
        m_back->setFocus(Qt::OtherFocusReason);
    });
    shown->show();
    shown->raise();
    shown->activateWindow();
}
