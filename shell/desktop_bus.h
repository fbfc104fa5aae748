// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <map>
#include <optional>

#include "shell/desktop.h"
#include "shell/launcher_state.h"

/// What the desktop hears of the download list over D-Bus: a notification when a download
/// ends (with Open and Show in folder), the launcher's progress, and an inhibit of sleep while
/// downloads run. Every call is sent without waiting for its answer; without a bus or a
/// service nothing happens and nothing is said.
class DesktopBus final : public Desktop {
    Q_OBJECT
public:
    /// The desktop's own buses: the session bus, and the system bus for logind.
    explicit DesktopBus(QObject* parent = nullptr);
    /// Other buses, for a test's private one.
    DesktopBus(const QDBusConnection& session, const QDBusConnection& system,
               QObject* parent = nullptr);
    ~DesktopBus() override;

    /// Tells of downloads that ended: with a file Open is offered, with a folder Show in folder.
    void Notify(const QString& summary, const QString& body, const QString& file,
                const QString& folder, const QString& openLabel, const QString& showLabel) override;
    /// The launcher's count and progress; a count of 0 hides them.
    void SetProgress(const LauncherState& state) override;
    /// Holds sleep off while on.
    void KeepAwake(bool on) override;
    bool KeepingAwake() const override { return m_awake; }

private Q_SLOTS:
    void ActionInvoked(uint id, const QString& action);

private:
    void Released();

    QDBusConnection m_session;
    QDBusConnection m_system;
    std::map<uint, std::pair<QString, QString> > m_notified;  ///< id: file, folder
    std::optional<LauncherState> m_launcher;
    bool m_awake = false;
    QDBusUnixFileDescriptor m_sleepLock;  ///< logind's lock; closing it ends the inhibit
    uint m_screenSaverCookie = 0;
    int m_inhibitCalls = 0;  ///< tells a late answer from the current one
};
