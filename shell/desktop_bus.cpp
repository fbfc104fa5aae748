// SPDX-License-Identifier: MIT
#include "shell/desktop_bus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

// Turns the download list's news into D-Bus messages: notifications, launcher updates and sleep
// inhibits. Calls go out asynchronously, and a watcher owned by the object picks up each answer
// that matters, so the window's thread doesn't wait. A notification's id arrives with its answer
// and is kept with its file and folder until an action signal names it. Sleep is held through
// logind or else the screen saver, and a call number shared by both paths shows whether an answer
// still counts.
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kAppUri = QStringLiteral("application://org.korvana.Korvana.desktop");
const QString kReason = QStringLiteral("Downloads are running");

bool Usable(const QDBusConnection& bus)
{
    return bus.isConnected();
}

}  // namespace

DesktopBus::DesktopBus(QObject* parent)
    : DesktopBus(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent)
{
}

DesktopBus::DesktopBus(const QDBusConnection& session, const QDBusConnection& system,
                       QObject* parent)
    : Desktop(parent), m_session(session), m_system(system)
{
    // The slot is matched by its text at run time, so renaming ActionInvoked or changing its
    // parameters would still compile but break the connection.
    if (Usable(m_session)) {
        m_session.connect(kNotifications, kNotificationsPath, kNotifications,
                          QStringLiteral("ActionInvoked"), this,
                          SLOT(ActionInvoked(uint, QString)));
    }
}

DesktopBus::~DesktopBus()
{
    // Gives back what the desktop still shows or holds for this object; virtual calls made here
    // reach this class's own versions.
    if (m_awake) {
        KeepAwake(false);
    }
    if (m_launcher && (m_launcher->count > 0 || m_launcher->news > 0)) {
        SetProgress({});
    }
}

void DesktopBus::Notify(const QString& summary, const QString& body, const QString& file,
                        const QString& folder, const QString& openLabel, const QString& showLabel)
{
    if (!Usable(m_session)) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                       kNotifications, QStringLiteral("Notify"));
    // The list alternates key and label: with both a file and a folder it holds open, its label,
    // show, its label. The key is what ActionInvoked gets back.
    QStringList actions;
    if (!file.isEmpty()) {
        actions << QStringLiteral("open") << openLabel;
    }
    if (!folder.isEmpty()) {
        actions << QStringLiteral("show") << showLabel;
    }
    QVariantMap hints;
    hints[QStringLiteral("desktop-entry")] = QStringLiteral("org.korvana.Korvana");
    hints[QStringLiteral("category")] = QStringLiteral("transfer.complete");
    // Titles come from outside: the notification's body takes no markup of theirs.
    QString plainBody = body.toHtmlEscaped();
    // The argument types form the call's D-Bus signature, hence the explicit uint and int. The 0
    // replaces no earlier notification, and -1 leaves the display time to the server.
    call << QStringLiteral("Korvana") << uint(0) << QStringLiteral("org.korvana.Korvana") << summary
         << plainBody << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_session.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, file, folder] {
        const QDBusPendingReply<uint> reply = *watcher;
        // Only a notification that offers an action is remembered; an id the server hands out
        // again overwrites its old entry.
        if (!reply.isError() && (!file.isEmpty() || !folder.isEmpty())) {
            m_notified[reply.value()] = {file, folder};
        }
        watcher->deleteLater();
    });
}

void DesktopBus::ActionInvoked(uint id, const QString& action)
{
    // The signal also reports actions on other programs' notifications, so an unknown id is normal
    // and ignored.
    const auto found = m_notified.find(id);
    if (found == m_notified.end()) {
        return;
    }
    if (action == QLatin1String("open")) {
        Q_EMIT openRequested(found->second.first);
    } else if (action == QLatin1String("show")) {
        Q_EMIT openRequested(found->second.second);
    }
}

void DesktopBus::SetProgress(const LauncherState& state)
{
    // The first state is always sent, because an empty optional equals no state. Without a bus the
    // state isn't recorded, so it doesn't count as sent.
    if (!Usable(m_session) || m_launcher == state) {
        return;
    }
    m_launcher = state;
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/korvana/Korvana"), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    QVariantMap properties;
    // Running downloads win over news: count 3 and news 2 show 3 with a progress bar, count 0 and
    // news 2 show 2 without one.
    const int count = state.count > 0 ? state.count : state.news;
    properties[QStringLiteral("count")] = qint64(count);
    properties[QStringLiteral("count-visible")] = count > 0;
    properties[QStringLiteral("progress")] = state.progress;
    properties[QStringLiteral("progress-visible")] = state.count > 0;
    signal << kAppUri << properties;
    m_session.send(signal);
}

void DesktopBus::KeepAwake(bool on)
{
    if (on == m_awake) {
        return;
    }
    m_awake = on;
    // Switching off counts too. After on, off, on the number is 3, so the answer to call 1 is seen
    // as stale although m_awake is true again.
    const int call = ++m_inhibitCalls;
    if (!on) {
        Released();
        return;
    }
    // logind first; where it does not answer (no system bus, no logind), the screen saver.
    const auto screenSaver = [this, call] {
        // Checked again because this may run only after logind's error answer, when the hold may
        // have ended.
        if (!m_awake || call != m_inhibitCalls || !Usable(m_session)) {
            return;
        }
        QDBusMessage inhibit = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"),
            QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
        inhibit << QStringLiteral("Korvana") << kReason;
        auto* watcher = new QDBusPendingCallWatcher(m_session.asyncCall(inhibit), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, call] {
            const QDBusPendingReply<uint> reply = *watcher;
            watcher->deleteLater();
            if (reply.isError()) {
                return;
            }
            // Stored before the check, since Released reads the cookie from the member.
            m_screenSaverCookie = reply.value();
            if (!m_awake || call != m_inhibitCalls) {
                Released();  // it ended before the answer came
            }
        });
    };
    if (!Usable(m_system)) {
        screenSaver();
        return;
    }
    QDBusMessage inhibit = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << QStringLiteral("Korvana") << kReason
            << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(m_system.asyncCall(inhibit), this);
    // The fallback is captured by copy, as the local lambda is gone by the time the answer comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, call, screenSaver] {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        watcher->deleteLater();
        if (reply.isError()) {
            screenSaver();
            return;
        }
        // The lock lasts as long as this descriptor stays open, so it must be kept in the member.
        m_sleepLock = reply.value();
        if (!m_awake || call != m_inhibitCalls) {
            Released();
        }
    });
}

// Works whichever service granted the hold, and does nothing when no answer has arrived yet; the
// late answer's handler then calls it again.
void DesktopBus::Released()
{
    // Closing logind's descriptor ends its inhibit.
    m_sleepLock = QDBusUnixFileDescriptor();
    if (m_screenSaverCookie != 0 && Usable(m_session)) {
        QDBusMessage uninhibit = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"),
            QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
        uninhibit << m_screenSaverCookie;
        m_session.asyncCall(uninhibit);
        // Zero means no cookie is held, so a second call sends no further UnInhibit.
        m_screenSaverCookie = 0;
    }
}

// The parent deletes the returned object; with a null parent that falls to the caller.
Desktop* MakeDesktop(QObject* parent)
{
    return new DesktopBus(parent);
}
