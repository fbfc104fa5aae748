// SPDX-License-Identifier: MIT
// What runs a child to its end, the same on every system; starting and ending one is the
// system's (child_process.cpp, child_process_windows.cpp).
#include "platform/child_process.h"
#include "platform/files.h"

#include <chrono>
#include <thread>

namespace platform {

std::mutex& EnvironmentMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool ChildProcess::EndsWithin(std::chrono::milliseconds limit) const
{
    // The end of the output is not yet the end of the child: the kernel closes its files
    // before it reports the exit, and a busy machine can stretch that gap. Only asks (never
    // reaps), so that another thread may end the child meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Started() && !Running();
}

ReadWatch::ReadWatch(ChildProcess& child, const std::atomic<bool>& cancel,
                     std::chrono::steady_clock::duration limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    m_thread = std::thread([this, &child, &cancel, deadline] {
        while (!m_done.load()) {
            if (cancel.load() || std::chrono::steady_clock::now() > deadline) {
                m_timedOut.store(!cancel.load());
                m_interrupted.store(true);
                child.Interrupt();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

ReadWatch::~ReadWatch()
{
    Stop();
}

void ReadWatch::Stop()
{
    m_done.store(true);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::string LastErrorLine(const std::string& errorOutput, const std::string& mark)
{
    const std::size_t end = errorOutput.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) {
        return {};
    }
    const std::size_t newline = errorOutput.find_last_of('\n', end);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    std::string line = errorOutput.substr(begin, end + 1 - begin);
    if (!mark.empty() && line.rfind(mark, 0) == 0) {
        line.erase(0, mark.size());
    }
    line.erase(0, line.find_first_not_of(" \t"));
    constexpr std::size_t kLongest = 300;
    if (line.size() > kLongest) {
        // Cut before a character, never inside one.
        std::size_t cut = kLongest - 3;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        line = line.substr(0, cut) + "...";
    }
    return line;
}

StepResult RunStep(const std::vector<std::string>& argv,
                   const std::function<void(const std::string&)>& progress,
                   const std::atomic<bool>& cancel, std::chrono::seconds limit, bool keepErrors,
                   const std::vector<std::string>& environment)
{
    StepResult result;
    // A folder for the error output only where it is wanted: a quick question (a version)
    // leaves nothing anywhere.
    const std::string scratch = keepErrors ? MakePrivateFolder(TempFolder()) : std::string();
    if (keepErrors && scratch.empty()) {
        result.errors = "no temporary folder";
        return result;
    }
    ChildProcess child;
    ChildIo io;
    io.environment = environment;
    if (keepErrors) {
        io.errorFile = scratch + "errors";
    }
    if (!child.Start(argv, keepErrors ? scratch : std::string("/"), io)) {
        result.errors = argv.front() + " could not be started";
        if (keepErrors) {
            RemoveTree(scratch);
        }
        return result;
    }
    ReadWatch watch(child, cancel, limit);
    std::string line;
    char buffer[1];
    // One byte at a time: the steps print a few hundred lines at most, and each line should
    // show as soon as it is printed.
    while (child.ReadExactly(buffer, 1) == 1) {
        if (buffer[0] == '\n' || buffer[0] == '\r') {
            if (!line.empty() && progress) {
                progress(line);
            }
            if (!line.empty()) {
                result.output = result.output.size() > 8192 ? line : result.output + line + "\n";
            }
            line.clear();
        } else if (line.size() < 4096) {
            line += buffer[0];
        }
    }
    if (!line.empty() && progress) {
        progress(line);
    }
    watch.Stop();
    // The output's end comes a moment before the exit; a cancel or a deadline waits no more.
    const bool endedByItself =
        !watch.Interrupted() && child.EndsWithin(std::chrono::milliseconds(5000));
    child.Terminate();
    const ExitStatus status = child.Wait();
    if (keepErrors) {
        result.errors = ReadFileTail(io.errorFile, 8192);
        RemoveTree(scratch);
    }
    result.succeeded = endedByItself && !watch.Interrupted() && status.Success();
    if (watch.Interrupted()) {
        result.errors += cancel.load() ? "\ncancelled" : "\ntook too long";
    }
    return result;
}

}  // namespace platform
