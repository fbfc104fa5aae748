// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "shell/desktop.h"
#include "shell/launcher_state.h"

class QSystemTrayIcon;
struct ITaskbarList3;

/// What Windows hears of the download list: a message from the tray icon when a download
/// ends (a click on it opens the file), the progress on the taskbar button, and sleep held off
/// while downloads run. Where a part is missing (no tray, no taskbar), nothing happens and
/// nothing is said.
class DesktopWindows final : public Desktop {
    Q_OBJECT
public:
    /// parent is the main window, whose taskbar button shows the progress.
    explicit DesktopWindows(QObject* parent = nullptr);
    ~DesktopWindows() override;

    /// Tells of a download's end; with a file, a click on the message opens it.
    void Notify(const QString& summary, const QString& body, const QString& file,
                const QString& folder, const QString& openLabel, const QString& showLabel) override;
    /// The taskbar button's progress; a count of 0 hides it.
    void SetProgress(const LauncherState& state) override;
    /// Holds sleep off while on.
    void KeepAwake(bool on) override;
    bool KeepingAwake() const override { return m_awake; }

private:
    QSystemTrayIcon* m_tray = nullptr;
    QString m_lastFile;
    ITaskbarList3* m_taskbar = nullptr;
    std::optional<LauncherState> m_launcher;
    bool m_awake = false;
};
