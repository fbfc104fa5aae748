// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "download/download_manager.h"
#include "download/finish_burst.h"

class Desktop;
class DownloadPanel;
class QTimer;
class QWidget;
class ResultModel;
struct Session;

/// Marks the result rows of videos saved before (before tells by archive key), with a tool tip
/// of where savedPath says each went, or that it was long ago.
void MarkSavedVideos(ResultModel& results, const Session& session,
                     std::function<bool(const std::string&)> before,
                     std::function<std::string(const std::string&)> savedPath);

/// List mode's download list as the main window holds it: the manager and its panel, the
/// result rows' marks of videos saved before, and what the desktop hears (the notification at
/// the end of a burst, the launcher's progress, sleep held off). Built when list mode starts,
/// dropped whole when it ends; the panel is the window's to place.
class ListMode final : public QObject {
    Q_OBJECT
public:
    /// account is the login row's account when it is ticked and has a password.
    ListMode(Session& session, ResultModel& results, QWidget* window,
             std::function<std::optional<GivenAccount>()> account);
    /// The panel goes with the list, before the manager it shows.
    ~ListMode() override;

    DownloadManager& Manager() const { return *m_manager; }
    DownloadPanel* Panel() const { return m_panel.data(); }
    /// Whether a row downloads or waits to.
    bool Busy() const;

Q_SIGNALS:
    /// A line for the main window's status line; with a folder, a click shows that folder.
    void status(const QString& text, const QString& folder);

private:
    void RowEnded(quint64 id);
    /// Tells the desktop of the ends gathered once their burst is over.
    void TellEnds();

    Session& m_session;
    ResultModel& m_results;
    DownloadManager* m_manager = nullptr;
    QPointer<DownloadPanel> m_panel;
    QPointer<Desktop> m_desktop;
    std::vector<FinishedRow> m_ends;  ///< the ends of the burst not told yet
    QElapsedTimer m_clock;
    long long m_firstEndMs = 0;
    long long m_lastEndMs = 0;
    QTimer* m_endsTimer = nullptr;
};
