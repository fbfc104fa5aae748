// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>

#include "search/record_store.h"

class QWidget;
class ThumbnailFetch;
struct Session;
struct ThumbnailResult;

/// The main window's preview: a video's thumbnail fetched beside the window and shown in a
/// small window of its own, with the main window disabled while it is open.
class ThumbnailPreview final : public QObject {
    Q_OBJECT
public:
    /// back takes the focus when the picture's window goes.
    ThumbnailPreview(Session& session, QWidget* window, QWidget* back);
    ~ThumbnailPreview() override;

    /// Fetches the row's picture; a newer preview replaces one still on its way, which is
    /// dropped, not awaited.
    void Fetch(const RecordView& row);
    /// Drops the fetch under way and the picture's window.
    void Drop();
    bool Fetching() const { return m_fetch != nullptr; }
    /// The picture's window while it is open.
    QWidget* Shown() const { return m_shown.data(); }

Q_SIGNALS:
    /// A line for the main window's status line.
    void status(const QString& text);

private:
    void Arrived(const ThumbnailResult& result);

    Session& m_session;
    QWidget* m_window;
    QWidget* m_back;
    std::unique_ptr<ThumbnailFetch> m_fetch;
    QPointer<QWidget> m_shown;
};
