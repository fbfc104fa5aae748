// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include "shell/launcher_state.h"

/// What the desktop hears of the download list: a notification when downloads end, the
/// progress on the launcher or taskbar button, and sleep held off while downloads run. Each
/// system has a file of its own (desktop_bus.cpp, desktop_windows.cpp); where a part is
/// missing, nothing happens and nothing is said.
class Desktop : public QObject {
    Q_OBJECT
public:
    explicit Desktop(QObject* parent = nullptr);
    ~Desktop() override;

    /// Tells of downloads that ended: with a file Open is offered, with a folder Show in folder.
    virtual void Notify(const QString& summary, const QString& body, const QString& file,
                        const QString& folder, const QString& openLabel,
                        const QString& showLabel) = 0;
    /// The launcher's count and progress; a count of 0 hides them.
    virtual void SetProgress(const LauncherState& state) = 0;
    /// Holds sleep off while on.
    virtual void KeepAwake(bool on) = 0;
    virtual bool KeepingAwake() const = 0;

Q_SIGNALS:
    /// The user chose an action of a notification: open this file, or show this folder.
    void openRequested(const QString& target);
};

/// The desktop of the system Korvana runs on; parent is the main window, whose taskbar button
/// shows the progress where the system has one.
Desktop* MakeDesktop(QObject* parent);
