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
#include <algorithm>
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
    // Beside the lock, where every start of this list looks, whatever its variables.
    EXPECT_EQ(SingleInstance::ServerName(lock).toStdString().rfind(data.path, 0), 0u);
    // A folder others may write in is no place for it: then the runtime folder, unless
    // others may write there too.
    chmod(data.path.c_str(), 0777);
    EXPECT_EQ(SingleInstance::ServerName(lock).toStdString().rfind(runtime.path, 0), 0u);
    chmod(runtime.path.c_str(), 0777);
    for (const QString& name : SingleInstance::ServerNames(lock)) {
        EXPECT_EQ(name.toStdString().rfind(data.path, 0), std::string::npos);
        EXPECT_EQ(name.toStdString().rfind(runtime.path, 0), std::string::npos);
    }
    chmod(data.path.c_str(), 0700);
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

// Another user whose socket is found at the name, however it came there, gets nothing (root
// can be another user, and put that user's socket in place).
TEST(SingleInstanceTest, ALaterStartSendsNothingToAnotherUsersSocket)
{
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root, to listen as another user";
    }
    Folder data;
    const std::string lock = data.path + "downloads.json.lock";
    const std::string target = SingleInstance::ServerName(lock).toStdString();
    Folder shared;
    chmod(shared.path.c_str(), 0777);  // where the other user can make a socket
    const std::string name = shared.path + "s";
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
    ASSERT_EQ(rename(name.c_str(), target.c_str()), 0);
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

// A later start finds the owner whatever its variables say (su, cron), and a lock whose folder
// is too deep for a socket's address still gets one, in a folder of the user's own.
TEST(SingleInstanceTest, ALaterStartFindsTheOwnerWhereverItListens)
{
    const QByteArray kept = qgetenv("XDG_RUNTIME_DIR");
    Folder runtime;
    Folder data;
    const std::string lock = data.path + "downloads.json.lock";
    {
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path));
        SingleInstance owner(lock);
        ASSERT_EQ(owner.Claim(), SingleInstance::Role::Owner);
        qunsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(SendFromLaterStart(lock, nullptr), SingleInstance::Sent::Arrived);
    }
    std::string deep = data.path;
    while (deep.size() < 120) {
        deep += "a-long-folder-name/";
    }
    std::filesystem::create_directories(deep);
    qunsetenv("XDG_RUNTIME_DIR");
    SingleInstance owner(deep + "downloads.json.lock");
    ASSERT_EQ(owner.Claim(), SingleInstance::Role::Owner);
    EXPECT_EQ(owner.ListenProblem(), "");
    EXPECT_EQ(SendFromLaterStart(deep + "downloads.json.lock", nullptr),
              SingleInstance::Sent::Arrived);
    qputenv("XDG_RUNTIME_DIR", kept);
}

// Many starts at one instant, all finding a lock that names nobody: one of them owns the list.
TEST(SingleInstanceTest, ManyStartsTakingOverALockThatNamesNobodyMakeOneOwner)
{
    constexpr int kStarts = 12;
    for (int round = 0; round < 40; ++round) {
        Folder data;
        const std::string lock = data.path + "downloads.json.lock";
        std::ofstream(lock) << "";
        std::filesystem::last_write_time(
            lock, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10));
        int start[2];
        int roles[2];
        int done[2];
        ASSERT_EQ(pipe(start), 0);
        ASSERT_EQ(pipe(roles), 0);
        ASSERT_EQ(pipe(done), 0);
        std::vector<pid_t> starts;
        for (int i = 0; i < kStarts; ++i) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(start[1]);
                close(done[1]);
                char byte = 0;
                (void)!read(start[0], &byte, 1);  // all at once, when the parent lets go
                SingleInstance instance(lock);
                const char role = instance.Claim() == SingleInstance::Role::Owner ? 'O' : 'x';
                (void)!write(roles[1], &role, 1);
                (void)!read(done[0], &byte, 1);  // holds what it took until all have claimed
                _exit(0);
            }
            starts.push_back(child);
        }
        close(start[0]);
        close(start[1]);
        close(roles[1]);
        close(done[0]);
        std::string said;
        char buffer[64];
        for (ssize_t got = 0;
             said.size() < kStarts && (got = read(roles[0], buffer, sizeof buffer)) > 0;) {
            said.append(buffer, static_cast<std::size_t>(got));
        }
        close(done[1]);
        for (const pid_t child : starts) {
            waitpid(child, nullptr, 0);
        }
        close(roles[0]);
        ASSERT_EQ(std::count(said.begin(), said.end(), 'O'), 1)
            << "round " << round << ": " << said;
    }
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
