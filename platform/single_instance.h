// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLockFile;

namespace platform {

/// One process of this user at a time owns a file: the first start holds a lock beside it
/// (a stale lock of a dead process is taken over) and listens on a local socket only this user
/// can reach; a later start hands its message to that one instead of running beside it.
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

    /// As Other: sends the message to the owner from the event loop, and tells done whether
    /// it arrived.
    void Send(const QByteArray& message, std::function<void(bool)> done);

    /// The socket's name for a lock file, per user.
    static QString ServerName(const std::string& lockPath);

Q_SIGNALS:
    /// A later start's message, as the owner received it.
    void received(const QByteArray& message);

private:
    void Accept();

    std::string m_lockPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

}  // namespace platform
