// SPDX-License-Identifier: MIT
#include "platform/child_process.h"

#include "platform/files.h"

#include <QProcess>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

// Spawns a child program in a process group of its own and exchanges bytes with it over pipes. A
// successful Start stores the pid and the pipe ends that Read and WriteInput work on. Interrupt
// sets a flag and fills a wake pipe that Read polls beside the output, which is how another thread
// ends a waiting read. Running only looks at the child, while Wait and Terminate collect its
// status through Reap, after which the pid is not used again. The free functions look programs up
// and signal processes known only by pid.
extern char** environ;

namespace platform {

namespace {

constexpr auto kGrace = std::chrono::milliseconds(1500);

}  // namespace

// Ends an unreaped child before closing the pipes, so destruction can block for the grace period.
// A descriptor of -1 was never opened or is already closed.
ChildProcess::~ChildProcess()
{
    if (Started() && !m_reaped) {
        Terminate();
    }
    for (const int fd : {m_output, m_input, m_wake[0], m_wake[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// Both pipe ends are stored only once the spawn has succeeded, so a failed start leaves nothing to
// read from or write to.
bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& workingDirectory,
                         const ChildIo& io)
{
    if (argv.empty() || Started() || (io.keepInput && !io.input.empty())) {
        return false;
    }
    int out[2];
    // Close-on-exec keeps these ends out of every child; only the dup2 copies made below survive
    // into the program. A stray copy of the writing end elsewhere would keep Read from seeing the
    // output close.
    if (pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    // Non-blocking, so that Interrupt cannot get stuck on a full wake pipe.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    int in[2] = {-1, -1};
    int error = -1;
    // Usable at any stage before the spawn, since what is not open yet is still -1. Resetting
    // m_wake keeps the destructor from closing the same numbers twice.
    const auto closeAll = [&] {
        for (const int fd : {out[0], out[1], in[0], in[1], error, m_wake[0], m_wake[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        m_wake[0] = m_wake[1] = -1;
    };
    // The input must fit in the pipe at once, so that writing it never waits for the child.
    if (!io.input.empty() &&
        (io.input.size() > 4096 || pipe2(in, O_CLOEXEC) != 0 ||
         write(in[1], io.input.data(), io.input.size()) != static_cast<ssize_t>(io.input.size()))) {
        closeAll();
        return false;
    }
    // A kept input's end is Korvana's and never waits: WriteInput bounds the wait itself.
    if (io.keepInput && (pipe2(in, O_CLOEXEC) != 0 || fcntl(in[1], F_SETFL, O_NONBLOCK) != 0)) {
        closeAll();
        return false;
    }
    // With the writing end closed, the child reads the buffered bytes and then the end of its
    // input. The -1 also makes WriteInput refuse later.
    if (in[1] >= 0 && !io.keepInput) {
        close(in[1]);
        in[1] = -1;
    }
    if (!io.errorFile.empty()) {
        // Opened here and not in the child, so a relative path counts from Korvana's directory,
        // not from workingDirectory.
        error =
            open(io.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (error < 0) {
            closeAll();
            return false;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in[0] >= 0) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (error >= 0) {
        posix_spawn_file_actions_adddup2(&actions, error, 2);
    }
    if (!workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that ending it ends whatever it started; Korvana's blocked
    // signals and their handling are not passed on.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so these are put back to their default;
    // otherwise the SIGTERM from Terminate could go unnoticed.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaddset(&defaults, sig);
    }
    // Group 0 means a new group numbered like the child's pid, which is what lets Terminate pass
    // m_pid to killpg.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The child changes its directory before the program is looked up: a relative path is
    // made absolute here, and a bare name is searched for in PATH.
    std::string program = argv[0];
    if (program.find('/') != std::string::npos && program[0] != '/') {
        program = CurrentDirectory() + program;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> environment;
    std::unique_lock environmentLock(EnvironmentMutex());
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& extra : io.environment) {
            // The "=" is part of the comparison: for PATH the first five characters must be
            // "PATH=", so an extra "PATHEXT=x" does not replace it.
            replaced = replaced || extra.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!replaced) {
            environment.push_back(entry);
        }
    }
    environmentLock.unlock();
    environment.insert(environment.end(), io.environment.begin(), io.environment.end());
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    // Pointers are taken only now that the list is complete, because growing it could move the
    // strings they point into.
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    const bool searchPath = program.find('/') == std::string::npos;
    const int rc =
        searchPath
            ? posix_spawnp(&m_pid, program.c_str(), &actions, &attributes, args.data(), envp.data())
            : posix_spawn(&m_pid, program.c_str(), &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Korvana's copy of the writing end must go, or the output would never appear closed after the
    // child ends.
    close(out[1]);
    for (const int fd : {in[0], error}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    // The spawn calls return an error number, not -1. The pid is reset because its value is
    // unspecified after a failure and Started relies on it.
    if (rc != 0) {
        m_pid = -1;
        close(out[0]);
        if (in[1] >= 0) {
            close(in[1]);
        }
        return false;
    }
    m_output = out[0];
    m_input = in[1];
    return true;
}

std::size_t ChildProcess::ReadExactly(char* buffer, std::size_t size)
{
    return Read(buffer, size, false);
}

std::size_t ChildProcess::ReadSome(char* buffer, std::size_t size)
{
    return Read(buffer, size, true);
}

// If 3 bytes arrive and 5 more follow later, a request for 8 returns 3 when some is set, and
// otherwise goes on to 8.
std::size_t ChildProcess::Read(char* buffer, std::size_t size, bool some)
{
    std::size_t done = 0;
    while (done < size && !(some && done > 0) && m_output >= 0 && !m_interrupted.load()) {
        pollfd fds[2] = {{m_output, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A grandchild may hold the pipe open after the child has gone: look again now and
        // then whether the child is still there.
        const int ready = poll(fds, 2, 100);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // The wake byte is never taken out, so later polls return at once too. Being checked
        // first, it wins over output that is waiting.
        if (fds[1].revents != 0) {
            break;
        }
        // A closed pipe may report only a hang-up without readable data; read then returns 0 and
        // ends the loop.
        if (fds[0].revents != 0) {
            const ssize_t n = read(m_output, buffer + done, size - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                break;  // the output has closed
            }
            continue;
        }
        if (ready == 0 && !Running()) {
            // Take what the child wrote before it went, then stop.
            pollfd last{m_output, POLLIN, 0};
            // Catches bytes written between the timed-out poll and the child's exit: if there are
            // any, the loop goes round and reads them.
            if (poll(&last, 1, 0) <= 0) {
                break;
            }
        }
    }
    return done;
}

// Pieces are written as room appears, so a false result may leave part of data already delivered.
// Empty data succeeds at once.
bool ChildProcess::WriteInput(std::string_view data, std::chrono::milliseconds limit)
{
    if (m_input < 0) {
        return false;
    }
    // Writing to a pipe whose reader has gone raises SIGPIPE, which would end Korvana: it is
    // held on this thread while writing, and one raised here is taken before it is let go.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE pending from before is not this call's to take, and a second one would merge with
    // it, so the clean-up below is then skipped.
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool written = true;
    while (!data.empty()) {
        const ssize_t n = write(m_input, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Only a full pipe is worth waiting for. With 2500 ms left and no room, the waits are at
        // most 1000, 1000 and about 500 ms.
        if (n < 0 && errno == EAGAIN && left.count() > 0) {
            pollfd room{m_input, POLLOUT, 0};
            poll(&room, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            continue;
        }
        written = false;  // the reader has gone (EPIPE), or the time is up
        break;
    }
    if (!pendingBefore) {
        // A zero timeout makes sigtimedwait return immediately when nothing is pending. This must
        // come before the old mask is restored, which would deliver the signal.
        const timespec now{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

void ChildProcess::CloseInput()
{
    if (m_input >= 0) {
        close(m_input);
        m_input = -1;
    }
}

// The flag is set before the byte is written, so Read either sees it at its loop condition or is
// woken from poll. Nothing clears it again.
void ChildProcess::Interrupt()
{
    m_interrupted.store(true);
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(m_wake[1], &byte, 1);
    }
}

bool ChildProcess::Running() const
{
    if (!Started() || m_reaped) {
        return false;
    }
    // With WNOHANG, si_pid stays 0 while the child runs, hence the zeroed struct. WNOWAIT leaves
    // an ended child for Reap to collect.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return false;
    }
    return info.si_pid == 0;
}

// Options of 0 block until the child ends; WNOHANG changes nothing while it still runs. An exit
// with 3 gives {true, 3, 0}, a death by SIGKILL {false, -1, 9}.
void ChildProcess::Reap(int options)
{
    if (!Started() || m_reaped) {
        return;
    }
    int status = 0;
    pid_t r;
    do {
        r = waitpid(m_pid, &status, options);
    } while (r < 0 && errno == EINTR);
    if (r == m_pid) {
        m_reaped = true;
        if (WIFEXITED(status)) {
            m_status = {true, WEXITSTATUS(status), 0};
        } else if (WIFSIGNALED(status)) {
            m_status = {false, -1, WTERMSIG(status)};
        }
    } else if (r < 0) {
        m_reaped = true;  // nothing left to reap
    }
}

void ChildProcess::Terminate()
{
    if (!Started() || m_reaped) {
        return;
    }
    killpg(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kGrace;
    while (!m_reaped && std::chrono::steady_clock::now() < deadline) {
        Reap(WNOHANG);
        if (!m_reaped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Whatever of the group is still there, grandchildren included, goes now.
    killpg(m_pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this blocking wait does not depend on the child's
    // cooperation. It does nothing if the loop already reaped it.
    Reap(0);
}

// Blocks without a limit. Further calls return the stored status.
ExitStatus ChildProcess::Wait()
{
    Reap(0);
    return m_status;
}

bool CanRun(const std::string& program)
{
    const auto runnable = [](const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
               access(path.c_str(), X_OK) == 0;
    };
    if (program.empty()) {
        return false;
    }
    if (program.find('/') != std::string::npos) {
        return runnable(program);
    }
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        // The last folder has no colon after it, so npos is cut to the length. "/usr/bin:/bin"
        // gives 0 to 8, then 9 to 13, and start becomes 14, which ends the loop.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && runnable(std::string(folder).append("/").append(program))) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::string InterpreterProblem(const std::string& python)
{
    // Only a path can be checked for existence here; a bare name always gets the second sentence.
    if (python.find('/') != std::string::npos && access(python.c_str(), F_OK) != 0) {
        return "the interpreter " + python + " was not found";
    }
    return "the interpreter " + python + " could not be started";
}

void DiesWithKorvana(QProcess& process)
{
    // In the child between its start and its program (only calls safe there).
    process.setChildProcessModifier([] {
        // Makes the child lead a group numbered like its pid, which KillProcessGroup needs.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
}

void InterruptProcess(long long pid)
{
    ::kill(static_cast<pid_t>(pid), SIGINT);
}

// The negative pid addresses the whole group. It must come from a started process, since 0 would
// mean Korvana's own group.
void KillProcessGroup(long long pid)
{
    ::kill(static_cast<pid_t>(-pid), SIGKILL);
}

}  // namespace platform
