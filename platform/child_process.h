// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QProcess;

namespace platform {

/// How a child ended.
struct ExitStatus {
    bool exited = false;  ///< ended by itself, with code
    int code = -1;
    int signal = 0;  ///< ended by this signal
    bool Success() const { return exited && code == 0; }
};

/// Where a child's standard input and error go besides the defaults.
struct ChildIo {
    /// Handed to the child on its standard input, which then ends; /dev/null when empty. A
    /// secret goes this way, where no other user's process list can read it.
    std::string input;
    /// Standard input stays a pipe that the caller writes to (WriteInput) and closes
    /// (CloseInput), for a child that answers request after request. Not with input.
    bool keepInput = false;
    /// A file (created, truncated, never through a symbolic link) for standard error, or
    /// empty to share Korvana's.
    std::string errorFile;
    /// "NAME=value" entries that the child's environment gets on top of Korvana's.
    std::vector<std::string> environment;
};

/// A child process in its own process group, its standard output in a pipe, standard input
/// from /dev/null (or a pipe of Korvana's, see ChildIo), standard error shared with Korvana unless
/// ChildIo says otherwise. Arguments are handed over one by one, never through a shell.
class ChildProcess final {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// argv[0] is the program's path. Returns false when it could not be started.
    bool Start(const std::vector<std::string>& argv, const std::string& workingDirectory,
               const ChildIo& io = {});
    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    /// Reads until size bytes have come, or the output has ended: the pipe closed, the child
    /// gone (even when a grandchild still holds the pipe), or Interrupt called. Returns the
    /// bytes read. Safe on one reading thread while another calls Interrupt.
    std::size_t ReadExactly(char* buffer, std::size_t size);
    /// As ReadExactly, but returns as soon as some bytes have come: 0 only when the output
    /// has ended or Interrupt was called.
    std::size_t ReadSome(char* buffer, std::size_t size);
    /// Writes to the child's standard input (ChildIo::keepInput), waiting at most limit for
    /// room in the pipe. False when not all could be written: the child stopped reading, has
    /// gone (never a SIGPIPE for Korvana), or the time was up. Not beside another writer.
    bool WriteInput(std::string_view data, std::chrono::milliseconds limit);
    /// Ends the child's standard input: it reads its end.
    void CloseInput();
    /// Makes a waiting ReadExactly return, now and from now on. Safe from any thread.
    void Interrupt();

    /// Whether the child has not ended yet (it is not reaped by asking).
    bool Running() const;
    /// Waits at most limit for the child to end by itself (its output having ended, it may
    /// still be on its way out). Returns whether it ended within the limit; Wait reaps it.
    bool EndsWithin(std::chrono::milliseconds limit) const;
    /// Ends the whole process group: SIGTERM, SIGKILL after a short grace; always reaped.
    void Terminate();
    /// Waits for the child's end and reaps it. Returns the last known status after that.
    ExitStatus Wait();

private:
    void Reap(int options);
    std::size_t Read(char* buffer, std::size_t size, bool some);

    pid_t m_pid = -1;
#ifdef _WIN32
    void* m_process = nullptr;  ///< the child's handle
    void* m_job = nullptr;      ///< a job that ends the child and all it started
    void* m_output = nullptr;   ///< the pipe's reading end
    void* m_wake = nullptr;     ///< an event that Interrupt sets
    void* m_input = nullptr;    ///< the writing end of the child's standard input, if kept
#else
    int m_output = -1;
    int m_input = -1;
    int m_wake[2] = {-1, -1};
#endif
    bool m_reaped = false;
    std::atomic<bool> m_interrupted{false};
    ExitStatus m_status;
};

/// While it lives, ends a child's reading (ChildProcess::Interrupt) as soon as cancel is set
/// or the time is up, so that a reading thread never waits on a child longer than allowed.
/// Ending the child is left to the reader.
class ReadWatch final {
public:
    ReadWatch(ChildProcess& child, const std::atomic<bool>& cancel,
              std::chrono::steady_clock::duration limit);
    ~ReadWatch();
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    /// Stops watching; afterwards the answers below hold still.
    void Stop();
    /// The reading was ended because the time was up (not by a cancel).
    bool TimedOut() const { return m_timedOut.load(); }
    /// The reading was ended, by the time or by a cancel.
    bool Interrupted() const { return m_interrupted.load(); }

private:
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_timedOut{false};
    std::atomic<bool> m_interrupted{false};
    std::thread m_thread;
};

/// Before a QProcess starts: it gets a group of its own (a job object on Windows), so that
/// ending it ends what it started, and it dies with Korvana, even when Korvana is killed.
void DiesWithKorvana(QProcess& process);
#ifdef _WIN32
/// The command line that hands argv to a Windows program argument by argument, by the rules
/// its C runtime reads it back with.
std::wstring QuotedCommandLine(const std::vector<std::string>& argv);
#endif
/// Asks the process to stop (an interrupt, which lets it write out what it has).
void InterruptProcess(long long pid);
/// Kills the whole process group the process leads.
void KillProcessGroup(long long pid);

/// Whether program (a path, or a bare name looked up in PATH) is a file that can be run.
bool CanRun(const std::string& program);

/// Why an interpreter could not be started, in a sentence naming it: not there, or not a
/// program that can be run.
std::string InterpreterProblem(const std::string& python);

/// A child's own reason for a failure: the last line it wrote to its error output, without
/// the mark it puts before its lines ("download.py: "), at most 300 bytes of it.
std::string LastErrorLine(const std::string& errorOutput, const std::string& mark);

struct StepResult {
    bool succeeded = false;
    std::string output;  ///< the last lines of standard output
    std::string errors;  ///< the tail of standard error
};

/// Runs one program to its end (one step of a longer job), handing each line of its output to
/// progress, within a time limit; the cancel flag ends it early. With keepErrors, its error
/// output is kept in a private folder that goes with the step.
StepResult RunStep(const std::vector<std::string>& argv,
                   const std::function<void(const std::string&)>& progress,
                   const std::atomic<bool>& cancel, std::chrono::seconds limit,
                   bool keepErrors = true, const std::vector<std::string>& environment = {});

/// Held while the environment is read for a child or a probe, which may run beside the window:
/// whoever changes the environment while they may run (a test) takes it too, for setenv may
/// move what a reader is reading.
std::mutex& EnvironmentMutex();

}  // namespace platform
