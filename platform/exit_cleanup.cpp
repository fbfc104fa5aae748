// SPDX-License-Identifier: MIT
#include "platform/exit_cleanup.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/child_process.h"
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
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

#ifndef _WIN32
sigset_t ExitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
#endif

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
void Install()
{
    const sigset_t set = ExitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) {
            return;
        }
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
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(signal);
    }).detach();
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
