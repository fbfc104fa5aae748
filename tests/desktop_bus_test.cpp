// SPDX-License-Identifier: MIT
// What the desktop hears of the download list, against stand-ins for the notification server,
// the launcher and the screen saver on a private session bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QVariantMap>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/desktop_bus.h"
#include "tests/window_helpers.h"

namespace {

/// A dbus-daemon of the test's own, ended with it.
class PrivateBus {
public:
    // Starts the daemon and waits until it has printed its address. On a missing program, a failed
    // pipe or a daemon that ends without a line, the address stays empty, and that is the one sign
    // of failure a test has to look at.
    PrivateBus()
    {
        if (access("/usr/bin/dbus-daemon", X_OK) != 0) {
            return;
        }
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            // The daemon writes its address to descriptor 1, which from here on is the pipe's
            // writing end.
            dup2(out[1], 1);
            close(out[0]);
            execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                  "--print-address=1", static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit leaves without running the exit handlers or
            // flushing the buffers that this copy of the test process inherited.
            _exit(127);
        }
        // While the parent held its own writing end open, a daemon that died early would never
        // give the read below an end of file, and fgets would wait for good.
        close(out[1]);
        char line[512] = {};
        FILE* read = fdopen(out[0], "r");
        // This blocks until the line is there, so a bus with an address can be connected to at
        // once. The line's newline is trimmed off.
        if (read != nullptr && std::fgets(line, sizeof line, read) != nullptr) {
            m_address = QString::fromLatin1(line).trimmed();
        }
        if (read != nullptr) {
            // Closes the pipe's reading end too, since the stream took over the descriptor.
            std::fclose(read);
        }
    }
    ~PrivateBus()
    {
        // m_pid is -1 when no daemon was started, and kill with -1 would signal every process the
        // user may signal. waitpid then collects the ended daemon, so no zombie is left.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const QString& Address() const { return m_address; }

private:
    pid_t m_pid = -1;
    QString m_address;
};

/// A service's stand-in: it records every call and answers with a number.
class StandIn final : public QDBusVirtualObject {
public:
    explicit StandIn(uint answer) : m_answer(answer) {}
    QString introspect(const QString&) const override { return {}; }
    // Calls are kept in the order they arrive, and the test reads them by index. Returning true
    // tells Qt that the message was dealt with; on false Qt would send an error reply of its own.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        calls.push_back(message);
        // UnInhibit returns nothing, so its reply is empty. The other calls get the number, which
        // the caller takes as a notification id or as an inhibit cookie.
        if (message.member() == QLatin1String("UnInhibit")) {
            connection.send(message.createReply());
        } else {
            connection.send(message.createReply(QVariant::fromValue(m_answer)));
        }
        return true;
    }
    std::vector<QDBusMessage> calls;

private:
    uint m_answer;
};

/// Catches the launcher's Update signals.
class LauncherListener final : public QObject {
    Q_OBJECT
public:
    std::vector<QVariantMap> updates;
    QString uri;
public Q_SLOTS:
    // The connection is made by the text of the signature, so this slot's name and parameter types
    // have to match the SLOT() in the test.
    void Update(const QString& app, const QVariantMap& properties)
    {
        uri = app;
        updates.push_back(properties);
    }
};

TEST(DesktopBusTest, NotificationsLauncherAndInhibitReachTheirServices)
{
    PrivateBus bus;
    if (bus.Address().isEmpty()) {
        GTEST_SKIP() << "dbus-daemon is not installed: the desktop calls are not tried";
    }
    QDBusConnection standIns =
        QDBusConnection::connectToBus(bus.Address(), QStringLiteral("standins"));
    ASSERT_TRUE(standIns.isConnected());
    // Two different answers, so that the id in a click and the cookie handed back can be told
    // apart further down.
    StandIn notifications(7);
    StandIn screenSaver(42);
    // The object is registered before the service name, so whoever finds the name also finds
    // something to answer at its path.
    ASSERT_TRUE(standIns.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"),
                                               &notifications));
    ASSERT_TRUE(standIns.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(standIns.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                               &screenSaver));
    ASSERT_TRUE(standIns.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    LauncherListener launcher;
    // The empty service name accepts the signal from any sender; path, interface and member alone
    // select it.
    ASSERT_TRUE(standIns.connect({}, QStringLiteral("/org/korvana/Korvana"),
                                 QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                 QStringLiteral("Update"), &launcher,
                                 SLOT(Update(QString, QVariantMap))));

    // The private bus stands for the system bus too: it has no logind, so the screen saver
    // is asked instead.
    QDBusConnection app = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("app"));
    DesktopBus desktop(app, app);
    QSignalSpy opened(&desktop, &DesktopBus::openRequested);

    desktop.Notify(QStringLiteral("Downloaded"), QStringLiteral("Cats <b>& dogs</b>"),
                   QStringLiteral("/v/Cats.mp4"), QStringLiteral("/v/"), QStringLiteral("Open"),
                   QStringLiteral("Show in folder"));
    ASSERT_TRUE(WaitUntil([&] { return !notifications.calls.empty(); }, 10000));
    // Argument 3 is the summary, 4 the body and 5 the actions, a flat list in which each key is
    // followed by its label.
    const QList<QVariant> args = notifications.calls[0].arguments();
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[3].toString(), QStringLiteral("Downloaded"));
    // The title's own tags and ampersand arrive escaped, so a server that reads markup in the body
    // shows them as text.
    EXPECT_EQ(args[4].toString(), QStringLiteral("Cats &lt;b&gt;&amp; dogs&lt;/b&gt;"));
    EXPECT_EQ(args[5].toStringList(),
              (QStringList{QStringLiteral("open"), QStringLiteral("Open"), QStringLiteral("show"),
                           QStringLiteral("Show in folder")}));
    // The user clicks Show in folder on notification 7; until its id has come back to
    // Korvana, a click is not Korvana's, so it is clicked until it is.
    const auto click = [&] {
        standIns.send(QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                 QStringLiteral("org.freedesktop.Notifications"),
                                                 QStringLiteral("ActionInvoked"))
                      << uint(7) << QStringLiteral("show"));
    };
    QElapsedTimer sinceClick;
    sinceClick.start();
    click();
    ASSERT_TRUE(WaitUntil(
        [&] {
            // A new click goes out at most every 100 ms. Several may be accepted before the wait
            // ends, so only the first opening is looked at.
            if (opened.count() == 0 && sinceClick.elapsed() > 100) {
                click();
                sinceClick.restart();
            }
            return opened.count() > 0;
        },
        10000));
    // "show" asks for the folder; the file's path would mean that the two actions had been mixed
    // up.
    EXPECT_EQ(opened.at(0).at(0).toString(), QStringLiteral("/v/"));
    // A burst's notice has a folder but no one file: Show in folder alone; a failure nothing.
    desktop.Notify(QStringLiteral("26 videos downloaded"), QStringLiteral("/v/"), {},
                   QStringLiteral("/v/"), QStringLiteral("Open"), QStringLiteral("Show in folder"));
    desktop.Notify(QStringLiteral("Download failed"), QStringLiteral("Sea: gone"), {}, {},
                   QStringLiteral("Open"), QStringLiteral("Show in folder"));
    // Three calls in all: the first notice and the two just sent, which are calls[1] and calls[2].
    ASSERT_TRUE(WaitUntil([&] { return notifications.calls.size() == 3; }, 10000));
    EXPECT_EQ(notifications.calls[1].arguments()[5].toStringList(),
              (QStringList{QStringLiteral("show"), QStringLiteral("Show in folder")}));
    // With neither file nor folder there is nothing to open, so no button is offered.
    EXPECT_TRUE(notifications.calls[2].arguments()[5].toStringList().isEmpty());

    desktop.SetProgress({3, 0.25});
    // Nothing is running any more: this second update has to hide the bar, not show it at 0.
    desktop.SetProgress({0, 0});
    ASSERT_TRUE(WaitUntil([&] { return launcher.updates.size() == 2; }, 10000));
    EXPECT_EQ(launcher.uri, QStringLiteral("application://org.korvana.Korvana.desktop"));
    EXPECT_EQ(launcher.updates[0].value(QStringLiteral("count")).toLongLong(), 3);
    EXPECT_DOUBLE_EQ(launcher.updates[0].value(QStringLiteral("progress")).toDouble(), 0.25);
    EXPECT_TRUE(launcher.updates[0].value(QStringLiteral("progress-visible")).toBool());
    EXPECT_FALSE(launcher.updates[1].value(QStringLiteral("progress-visible")).toBool());

    desktop.KeepAwake(true);
    ASSERT_TRUE(WaitUntil([&] { return screenSaver.calls.size() == 1; }, 10000));
    // Checked before the inhibit is ended, so that calls[0] is known to be the request and
    // calls[1] its release.
    EXPECT_EQ(screenSaver.calls[0].member(), QStringLiteral("Inhibit"));
    // Ended at once, perhaps before the cookie has come back: it is handed back when it does.
    desktop.KeepAwake(false);
    ASSERT_TRUE(WaitUntil([&] { return screenSaver.calls.size() == 2; }, 10000));
    EXPECT_EQ(screenSaver.calls[1].member(), QStringLiteral("UnInhibit"));
    // The cookie has to be the 42 that this screen saver answered to Inhibit; any other number
    // would release nothing.
    EXPECT_EQ(screenSaver.calls[1].arguments().value(0).toUInt(), 42U);
}

TEST(DesktopBusTest, WithoutABusNothingHappensAndNothingWaits)
{
    // No connection was ever made under this name, so Qt hands back one that is not connected, as
    // on a machine without a session bus.
    const QDBusConnection none(QStringLiteral("no-such-connection"));
    ASSERT_FALSE(none.isConnected());
    DesktopBus desktop(none, none);
    QElapsedTimer clock;
    clock.start();
    desktop.Notify(QStringLiteral("Downloaded"), QStringLiteral("x"), QStringLiteral("/x"),
                   QStringLiteral("/"), QStringLiteral("Open"), QStringLiteral("Show"));
    desktop.SetProgress({1, 0.5});
    desktop.KeepAwake(true);
    desktop.KeepAwake(false);
    // The four calls together have to return within a second, so none of them may sit waiting for
    // a reply that cannot come.
    EXPECT_LT(clock.elapsed(), 1000);
}

}  // namespace

#include "desktop_bus_test.moc"
