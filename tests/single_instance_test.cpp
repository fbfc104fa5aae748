// SPDX-License-Identifier: MIT
// Who owns the download list, and how a later start reaches it: the socket lies where only
// this user can make it, its other end is checked before the command line (which may hold a
// password) goes out, a later start gives a slow owner a few seconds, and a lock that names
// nobody is taken over.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/files.h"
#include "platform/single_instance.h"
#include "tests/run_until.h"

namespace {

using platform::SingleInstance;

struct Folder {
    std::string path = platform::MakePrivateFolder("/tmp");
    ~Folder() { platform::RemoveTree(path); }
};

/// Sends hello from a later start to whatever listens for lock; how it went.
std::optional<SingleInstance::Sent> SendFromLaterStart(const std::string& lock, bool* atOnce)
{
    SingleInstance later(lock);
    std::optional<SingleInstance::Sent> how;
    later.Send("hello", [&how](SingleInstance::Sent sent) { how = sent; });
    if (atOnce != nullptr) {
        *atOnce = how.has_value();
    }
    RunUntil([&how] { return how.has_value(); }, 30000);
    return how;
}

TEST(SingleInstanceTest, TheSocketLiesInAFolderOnlyTheUserCanWrite)
{
    Folder data;
    const std::string lock = data.path + "downloads.json.lock";
    Folder runtime;
    const QByteArray kept = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path));
    EXPECT_EQ(SingleInstance::ServerName(lock).toStdString().rfind(runtime.path, 0), 0u);
    // A runtime folder others may write in is no place for it: then beside the lock.
    chmod(runtime.path.c_str(), 0777);
    EXPECT_EQ(SingleInstance::ServerName(lock).toStdString().rfind(data.path, 0), 0u);
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance::ServerName(lock).toStdString().rfind(data.path, 0), 0u);
    qputenv("XDG_RUNTIME_DIR", kept);

    // And the owner listens there, so a later start's words arrive.
    SingleInstance owner(lock);
    ASSERT_EQ(owner.Claim(), SingleInstance::Role::Owner);
    EXPECT_EQ(owner.ListenProblem(), "");
    QByteArray got;
    QObject::connect(&owner, &SingleInstance::received,
                     [&got](const QByteArray& message) { got = message; });
    SingleInstance later(lock);
    EXPECT_EQ(later.Claim(), SingleInstance::Role::Other);
    bool atOnce = true;
    EXPECT_EQ(SendFromLaterStart(lock, &atOnce), SingleInstance::Sent::Arrived);
    EXPECT_FALSE(atOnce) << "the answer must come from the event loop";
    EXPECT_TRUE(RunUntil([&got] { return !got.isEmpty(); }, 10000));
    EXPECT_EQ(got, "hello");
}

// Another user who listens at the name first must get nothing (root can be another user).
TEST(SingleInstanceTest, ALaterStartSendsNothingToAnotherUsersSocket)
{
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root, to listen as another user";
    }
    Folder shared;
    chmod(shared.path.c_str(), 0777);  // so the other user can make the socket there
    const std::string lock = shared.path + "downloads.json.lock";
    qunsetenv("XDG_RUNTIME_DIR");
    const std::string name = SingleInstance::ServerName(lock).toStdString();
    int ready[2];
    int heard[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(heard), 0);
    const pid_t squatter = fork();
    ASSERT_GE(squatter, 0);
    if (squatter == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        name.copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listening, 4) != 0) {
            _exit(3);
        }
        (void)!write(ready[1], "r", 1);
        const int peer = accept(listening, nullptr, nullptr);
        char buffer[64];
        const ssize_t got = read(peer, buffer, sizeof buffer);
        (void)!write(heard[1], buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
        _exit(0);
    }
    close(ready[1]);
    close(heard[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user could not listen";
    EXPECT_EQ(SendFromLaterStart(lock, nullptr), SingleInstance::Sent::NotThisUser);
    std::string said;
    char buffer[64];
    for (ssize_t got = 0; (got = read(heard[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(said, "") << "the other user heard the command line";
    int status = 0;
    waitpid(squatter, &status, 0);
    close(ready[0]);
    close(heard[0]);
}

// Many starts at one instant: the one that took the lock may not listen yet. A later start
// knocks for a few seconds, and when nobody ever answers it ends instead of waiting for ever.
TEST(SingleInstanceTest, ALaterStartWaitsAFewSecondsForTheOwnerThenGivesUp)
{
    Folder data;
    const std::string lock = data.path + "downloads.json.lock";
    SingleInstance owner(lock);
    QTimer::singleShot(1500, [&owner] { ASSERT_EQ(owner.Claim(), SingleInstance::Role::Owner); });
    EXPECT_EQ(SendFromLaterStart(lock, nullptr), SingleInstance::Sent::Arrived);

    Folder nobody;
    bool atOnce = true;
    EXPECT_EQ(SendFromLaterStart(nobody.path + "downloads.json.lock", &atOnce),
              SingleInstance::Sent::NoAnswer);
    EXPECT_FALSE(atOnce);
}

// A lock that names no owner (empty, garbled, or another program's) is nobody's once it is
// older than a start takes to write one; a young one may still be being written.
TEST(SingleInstanceTest, ALockThatNamesNoOwnerIsTakenOverOnceItIsOld)
{
    for (const char* content : {"", "\x01garbage\n\xff"}) {
        Folder data;
        const std::string lock = data.path + "downloads.json.lock";
        std::ofstream(lock, std::ios::binary) << content;
        EXPECT_EQ(SingleInstance(lock).Claim(), SingleInstance::Role::Other);
        std::filesystem::last_write_time(
            lock, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10));
        SingleInstance owner(lock);
        EXPECT_EQ(owner.Claim(), SingleInstance::Role::Owner);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
