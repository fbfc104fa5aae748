// SPDX-License-Identifier: MIT
#include "platform/single_instance.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include "platform/log.h"

namespace platform {

namespace {

/// A later start says no more than its command line.
constexpr qint64 kLongestMessage = qint64{64} * 1024;
/// How long either side waits for the other.
constexpr int kTalkMs = 5000;

}  // namespace

SingleInstance::SingleInstance(std::string lockPath, QObject* parent)
    : QObject(parent), m_lockPath(std::move(lockPath))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::ServerName(const std::string& lockPath)
{
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(lockPath), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
#ifdef _WIN32
    // A named pipe: the user's name keeps one user's instances apart from another's.
    const QString user = qEnvironmentVariable("USERNAME");
#else
    const auto user = getuid();
#endif
    return QStringLiteral("korvana-%1-%2").arg(user).arg(QString::fromLatin1(hash));
}

SingleInstance::Role SingleInstance::Claim()
{
    m_lock = std::make_unique<QLockFile>(QString::fromStdString(m_lockPath));
    // Only a lock whose process is gone is stale, however old it is: a Korvana that has run
    // for days still owns its list.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            return Role::Other;
        }
        qCWarning(lcDownload, "no lock can be made at %s", m_lockPath.c_str());
        return Role::Alone;
    }
    const QString name = ServerName(m_lockPath);
    // A socket left by an owner that was killed is nobody's now: the lock says so.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] { Accept(); });
    if (!m_server->listen(name)) {
        qCWarning(lcDownload, "later starts cannot reach this one: %s",
                  qPrintable(m_server->errorString()));
    }
    return Role::Owner;
}

void SingleInstance::Accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        const auto take = [socket, buffer] {
            buffer->append(socket->read(kLongestMessage + 1 - buffer->size()));
            if (buffer->size() > kLongestMessage) {
                socket->abort();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, take);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer, take] {
            take();
            if (buffer->size() <= kLongestMessage) {
                Q_EMIT received(*buffer);
            }
            socket->deleteLater();
        });
        // One that says nothing for long is dropped.
        QTimer::singleShot(kTalkMs, socket, [socket] { socket->abort(); });
    }
}

void SingleInstance::Send(const QByteArray& message, std::function<void(bool)> done)
{
    auto* socket = new QLocalSocket(this);
    auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto end = [socket, finish](bool arrived) {
        if (*finish) {
            auto call = std::move(*finish);
            *finish = nullptr;
            socket->deleteLater();
            call(arrived);
        }
    };
    connect(socket, &QLocalSocket::connected, this, [socket, message] {
        socket->write(message);
        socket->disconnectFromServer();
    });
    connect(socket, &QLocalSocket::disconnected, this, [end] { end(true); });
    connect(socket, &QLocalSocket::errorOccurred, this,
            [end](QLocalSocket::LocalSocketError) { end(false); });
    QTimer::singleShot(kTalkMs, socket, [end] { end(false); });
    socket->connectToServer(ServerName(m_lockPath));
}

}  // namespace platform
