// SPDX-License-Identifier: MIT
#include "platform/single_instance.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"

namespace platform {

namespace {

/// A later start says no more than its command line.
constexpr qint64 kLongestMessage = qint64{64} * 1024;
/// How long either side waits for the other.
constexpr int kTalkMs = 5000;
/// How long a later start keeps knocking while the owner may not listen yet, and how often.
constexpr qint64 kKnockMs = 5000;
constexpr int kKnockEveryMs = 100;
/// A lock that names no owner is being written, or was left so: only an old one is nobody's.
constexpr qint64 kUnreadableStaleMs = 2000;

#ifdef _WIN32
std::vector<BYTE> TokenUser(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token, ::TokenUser, user.data(), size, &size)) {
        user.clear();
    }
    CloseHandle(token);
    return user;
}

/// Whether the process at the pipe's other end runs as this user.
bool PeerIsThisUser(qintptr descriptor)
{
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(descriptor), &pid)) {
        return false;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return false;
    }
    std::vector<BYTE> theirs = TokenUser(process);
    CloseHandle(process);
    std::vector<BYTE> mine = TokenUser(GetCurrentProcess());
    if (theirs.empty() || mine.empty()) {
        return false;
    }
    return EqualSid(reinterpret_cast<TOKEN_USER*>(theirs.data())->User.Sid,
                    reinterpret_cast<TOKEN_USER*>(mine.data())->User.Sid) != 0;
}
#else
bool PeerIsThisUser(qintptr descriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == getuid();
}

/// Whether path is a folder of this user's that nobody else can write in (no link to one).
bool PrivateFolder(const std::string& path)
{
    struct stat about {};
    return !path.empty() && path.front() == '/' && lstat(path.c_str(), &about) == 0 &&
           S_ISDIR(about.st_mode) && about.st_uid == getuid() && (about.st_mode & 0022) == 0;
}

/// Qt binds a socket in a folder named after it (eight characters more) before it moves it
/// into place: a longer path would not fit in a socket's address.
constexpr std::size_t kLongestSocketPath = sizeof(sockaddr_un::sun_path) - 1 - 8;

/// The folders a socket may be in, the owner's choice first: the lock's own folder, which
/// every start of the same list finds whatever its variables say (su, cron), when only the
/// user can write in it; the user's runtime folder when it is the user's alone (where systemd
/// makes it, when the variable is not set); a folder of the user's own under /tmp for a lock
/// whose path is too long for a socket.
std::vector<std::string> SocketFolders(const std::string& lockPath, bool makeLast)
{
    std::vector<std::string> folders;
    const std::string beside = FolderPart(lockPath);
    if (PrivateFolder(beside.substr(0, beside.size() - 1))) {
        folders.push_back(beside);
    }
    std::string runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    if (runtime.empty()) {
        runtime = "/run/user/" + std::to_string(getuid());
    }
    struct stat about {};
    if (PrivateFolder(runtime) && stat(runtime.c_str(), &about) == 0 &&
        (about.st_mode & 0077) == 0) {
        folders.push_back(runtime + "/");
    }
    // Named unlike a Workspace (korvana-XXXXXX), which a later start may clear away.
    const std::string own = "/tmp/korvana-sockets-" + std::to_string(getuid());
    if (makeLast) {
        mkdir(own.c_str(), 0700);
    }
    if (PrivateFolder(own)) {
        folders.push_back(own + "/");
    }
    return folders;
}
#endif

}  // namespace

SingleInstance::SingleInstance(std::string lockPath, QObject* parent)
    : QObject(parent), m_lockPath(std::move(lockPath))
{
}

SingleInstance::~SingleInstance() = default;

std::vector<QString> SingleInstance::ServerNames(const std::string& lockPath)
{
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(lockPath), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
#ifdef _WIN32
    // A named pipe: the user's name keeps one user's instances apart from another's, and the
    // sender checks the pipe's owner, since anyone may make a pipe of any name.
    const QString user = qEnvironmentVariable("USERNAME");
    return {QStringLiteral("korvana-%1-%2").arg(user).arg(QString::fromLatin1(hash))};
#else
    // Never a bare name: Qt would make that in /tmp, where another user can take it first.
    const auto fitting = [&hash](const std::vector<std::string>& folders) {
        std::vector<QString> names;
        for (const std::string& folder : folders) {
            const QString name = QString::fromStdString(folder) +
                                 QStringLiteral("korvana-%1.socket").arg(QString::fromLatin1(hash));
            if (static_cast<std::size_t>(name.toLocal8Bit().size()) <= kLongestSocketPath) {
                names.push_back(name);
            }
        }
        return names;
    };
    std::vector<QString> names = fitting(SocketFolders(lockPath, false));
    if (names.empty()) {
        // Nowhere fits: the folder of the user's own is made for it.
        names = fitting(SocketFolders(lockPath, true));
    }
    return names;
#endif
}

QString SingleInstance::ServerName(const std::string& lockPath)
{
    const std::vector<QString> names = ServerNames(lockPath);
    return names.empty() ? QString() : names.front();
}

SingleInstance::Role SingleInstance::Claim()
{
    m_lock = std::make_unique<QLockFile>(QString::fromStdString(m_lockPath));
    // Only a lock whose process is gone is stale, however old it is: a Korvana that has run
    // for days still owns its list.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() != QLockFile::LockFailedError) {
            qCWarning(lcDownload, "no lock can be made at %s", m_lockPath.c_str());
            return Role::Alone;
        }
        if (!NamesNobody()) {
            return Role::Other;
        }
        // An empty or garbled lock names nobody who could answer for it. Starts that all find
        // it take it over one at a time, each looking again once it may: else one could remove
        // the lock another has just made, and two would own the list.
        QLockFile taking(QString::fromStdString(m_lockPath + ".rmlock"));
        if (!taking.tryLock(0) || !NamesNobody()) {
            return Role::Other;
        }
        qCWarning(lcDownload, "the lock at %s names no owner; it is taken over",
                  m_lockPath.c_str());
        m_lock->removeStaleLockFile();
        if (!m_lock->tryLock(0)) {
            return m_lock->error() == QLockFile::LockFailedError ? Role::Other : Role::Alone;
        }
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] { Accept(); });
    // The first place it can listen at; a later start knocks at each in turn.
    m_listenProblem = "no place for a socket fits";
    for (const QString& name : ServerNames(m_lockPath)) {
        // A socket left by an owner that was killed is nobody's now: the lock says so.
        QLocalServer::removeServer(name);
        if (m_server->listen(name)) {
            m_listenProblem.clear();
            break;
        }
        m_listenProblem = m_server->errorString().toStdString();
    }
    if (!m_listenProblem.empty()) {
        qCWarning(lcDownload, "later starts cannot reach this one: %s", m_listenProblem.c_str());
    }
    return Role::Owner;
}

bool SingleInstance::NamesNobody() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    // A new look at the file each time: one made meanwhile is another start's.
    const QFileInfo lock(QString::fromStdString(m_lockPath));
    return lock.exists() && !m_lock->getLockInfo(&pid, &host, &application) &&
           lock.lastModified().msecsTo(QDateTime::currentDateTime()) > kUnreadableStaleMs;
}

std::string SingleInstance::OwnerText() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (m_lock == nullptr || !m_lock->getLockInfo(&pid, &host, &application)) {
        return m_lockPath;
    }
    return m_lockPath + ", held by process " + std::to_string(pid) + " on " + host.toStdString();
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

void SingleInstance::Send(const QByteArray& message, std::function<void(Sent)> done)
{
    auto finish = std::make_shared<std::function<void(Sent)>>(std::move(done));
    const QDeadlineTimer deadline(kKnockMs);  // steady, whatever the wall clock does
    // From the event loop: an answer that comes at once must not end a loop not yet running.
    QTimer::singleShot(
        0, this, [this, message, finish, deadline] { Connect(message, finish, deadline, 0); });
}

void SingleInstance::Connect(const QByteArray& message,
                             const std::shared_ptr<std::function<void(Sent)>>& done,
                             QDeadlineTimer deadline, std::size_t place)
{
    const std::vector<QString> names = ServerNames(m_lockPath);
    if (names.empty()) {
        QTimer::singleShot(0, this, [done] {
            if (*done) {
                auto call = std::move(*done);
                *done = nullptr;
                call(Sent::NoAnswer);
            }
        });
        return;
    }
    auto* socket = new QLocalSocket(this);
    auto settled = std::make_shared<bool>(false);
    const auto end = [socket, done, settled](Sent how) {
        if (*settled) {
            return;
        }
        *settled = true;
        socket->deleteLater();
        if (*done) {
            auto call = std::move(*done);
            *done = nullptr;
            call(how);
        }
    };
    connect(socket, &QLocalSocket::connected, this, [socket, message, end] {
        // The password may be in the message: only this user's own process may have it.
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            qCWarning(lcDownload, "the socket of the download list's owner is another user's");
            end(Sent::NotThisUser);
            socket->abort();
            return;
        }
        socket->write(message);
        socket->disconnectFromServer();
    });
    connect(socket, &QLocalSocket::disconnected, this, [end] { end(Sent::Arrived); });
    connect(socket, &QLocalSocket::errorOccurred, this,
            [this, socket, message, done, deadline, settled, end, place,
             count = names.size()](QLocalSocket::LocalSocketError) {
                const bool notYet = socket->state() != QLocalSocket::ConnectedState;
                const bool last = place + 1 >= count;
                if (*settled || !notYet || (last && deadline.hasExpired())) {
                    end(Sent::NoAnswer);
                    return;
                }
                // The owner may listen at the next place (it started with other variables),
                // or may have only just taken the lock: knock there, or again shortly.
                *settled = true;
                socket->deleteLater();
                QTimer::singleShot(last ? kKnockEveryMs : 0, this,
                                   [this, message, done, deadline, place, last] {
                                       Connect(message, done, deadline, last ? 0 : place + 1);
                                   });
            });
    QTimer::singleShot(kTalkMs, socket, [end] { end(Sent::NoAnswer); });
    socket->connectToServer(names[std::min(place, names.size() - 1)]);
}

}  // namespace platform
