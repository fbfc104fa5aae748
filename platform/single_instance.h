// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLockFile;

namespace platform {

/// One process of this user at a time owns a file: the first start holds a lock beside it
/// (a stale lock of a dead process, or one whose owner cannot be read, is taken over) and
/// listens on a local socket in a folder only this user can write; a later start hands its
/// message to that one instead of running beside it, once it has seen that the socket's other
/// end is this user's.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role { Owner, Other, Alone };

    /// lockPath is the lock file; the socket's name follows from it and the user.
    explicit SingleInstance(std::string lockPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Takes the lock when it is free: Owner, listening for later starts. Other when another
    /// process holds it. Alone when no lock can be made there at all (nothing to share).
    Role Claim();

    /// As Owner: empty while later starts can reach this one, else the reason they cannot.
    const std::string& ListenProblem() const { return m_listenProblem; }

    enum class Sent { Arrived, NoAnswer, NotThisUser };
    /// As Other: sends the message to the owner from the event loop (an owner that has only
    /// just taken the lock is given a few seconds to listen), and tells done how it went;
    /// done is always called from the event loop, never from within Send.
    void Send(const QByteArray& message, std::function<void(Sent)> done);

    /// The places of the socket for a lock file, the owner's first choice first: the user's
    /// runtime folder, beside the lock, a folder of the user's own under /tmp, those whose
    /// path fits (on Windows one pipe name, per user). The owner listens at the first it can;
    /// a later start knocks at each.
    static std::vector<QString> ServerNames(const std::string& lockPath);
    static QString ServerName(const std::string& lockPath);
    /// The lock, and who holds it when it says: for a sentence the user can act on.
    std::string OwnerText() const;

Q_SIGNALS:
    /// A later start's message, as the owner received it.
    void received(const QByteArray& message);

private:
    void Accept();
    void Connect(const QByteArray& message, const std::shared_ptr<std::function<void(Sent)>>& done,
                 QDeadlineTimer deadline, std::size_t place);
    /// Whether the lock names no owner and is too old to be one being written.
    bool NamesNobody() const;

    std::string m_lockPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    std::string m_listenProblem;
};

}  // namespace platform
