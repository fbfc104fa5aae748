// SPDX-License-Identifier: MIT
#include "platform/exit_cleanup.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/child_process.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstdio>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace exit_cleanup {

namespace {

std::mutex g_mutex;
std::string g_workspace;
std::vector<int> g_childGroups;
std::string g_partial;   // a half-copied file in the user's folder
std::string g_complete;  // the whole video it is copied from

/// Takes the only whole copy of a video out of the Workspace before that is removed.
void KeepComplete()
{
    if (g_complete.empty() || !platform::PathExists(g_complete)) {
        return;
    }
    const std::string folder = platform::MakePrivateFolder(platform::TempFolder());
    const std::string kept = folder + platform::FileNamePart(g_complete);
    int error = 0;
    if (!folder.empty() && platform::RenameReplacing(g_complete, kept, error)) {
        std::fprintf(stderr, "korvana: interrupted while saving a video; it is kept at %s\n",
                     kept.c_str());
    } else {
        // It cannot leave the Workspace: then the Workspace stays.
        std::fprintf(stderr, "korvana: interrupted while saving a video; it is kept at %s\n",
                     g_complete.c_str());
        g_workspace.clear();
    }
    std::fflush(stderr);
}

}  // namespace

#ifdef _WIN32
namespace {

// Ctrl+C, Ctrl+Break, the console closed, logoff or shutdown: the same cleanup, after which
// the system's own handling ends Korvana.
BOOL WINAPI OnConsoleEnd(DWORD)
{
    const std::lock_guard lock(g_mutex);
    for (const int child : g_childGroups) {
        platform::KillProcessGroup(child);
    }
    if (!g_partial.empty()) {
        platform::RemoveFile(g_partial);
    }
    KeepComplete();
    if (!g_workspace.empty()) {
        platform::RemoveTree(g_workspace);
    }
    return FALSE;
}

}  // namespace

void Install()
{
    SetConsoleCtrlHandler(OnConsoleEnd, TRUE);
}
#else
namespace {

// The handler only wakes the cleanup thread; everything else happens there, where locks and
// file calls are allowed. A handler, unlike a blocked mask, is reset to the default in every
// program Korvana starts, so a downloader or a viewer can still be stopped gently.
int g_wake[2] = {-1, -1};
pid_t g_korvana = 0;

void OnExitSignal(int signal)
{
    if (getpid() != g_korvana) {
        // A child between its start and its program: the signal is its own, not Korvana's.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigaction(signal, &action, nullptr);
        raise(signal);
        return;
    }
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    (void)!write(g_wake[1], &byte, 1);
    errno = saved;
}

}  // namespace

void Install()
{
    if (pipe2(g_wake, O_CLOEXEC) != 0) {
        return;
    }
    g_korvana = getpid();
    // A flood of signals never blocks the thread the handler interrupts.
    fcntl(g_wake[1], F_SETFL, O_NONBLOCK);
    std::thread([] {
        unsigned char byte = 0;
        while (read(g_wake[0], &byte, 1) != 1) {
            if (errno != EINTR) {
                return;
            }
        }
        const int signal = byte;
        {
            const std::lock_guard lock(g_mutex);
            for (const int group : g_childGroups) {
                killpg(group, SIGKILL);
            }
            if (!g_partial.empty()) {
                unlink(g_partial.c_str());
            }
            KeepComplete();
            if (!g_workspace.empty()) {
                platform::RemoveTree(g_workspace);
            }
        }
        // End the process by the signal itself, so the parent sees why it ended.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigaction(signal, &action, nullptr);
        raise(signal);
    }).detach();
    struct sigaction action {};
    action.sa_handler = OnExitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}
#endif

void SetWorkspace(const std::string& path)
{
    const std::lock_guard lock(g_mutex);
    g_workspace = path;
}

void AddChildGroup(int processGroup)
{
    if (processGroup <= 0) {
        return;
    }
    const std::lock_guard lock(g_mutex);
    g_childGroups.push_back(processGroup);
}

void ForgetChildGroup(int processGroup)
{
    const std::lock_guard lock(g_mutex);
    std::erase(g_childGroups, processGroup);
}

void BeginMove(const std::string& partial, const std::string& complete)
{
    const std::lock_guard lock(g_mutex);
    g_partial = partial;
    g_complete = complete;
}

void EndMove()
{
    const std::lock_guard lock(g_mutex);
    g_partial.clear();
    g_complete.clear();
}

}  // namespace exit_cleanup
