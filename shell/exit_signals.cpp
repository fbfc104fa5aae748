// SPDX-License-Identifier: MIT
#include "shell/exit_signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/files.h"

namespace exit_signals {

namespace {

// A detached thread waits in sigwait for an exit signal, kills the child group, removes the folder
// and then lets the signal end the process. The setters tell it what to clean up; the mutex and
// the atomic guard that shared state.
std::mutex g_mutex;
std::string g_workspace;
std::atomic<int> g_childGroup{0};

sigset_t ExitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void Install()
{
    const sigset_t set = ExitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) {
            return;
        }
        // Zero must not reach killpg, where it would mean the caller's own group. The kill
        // precedes the removal, so the child cannot go on writing there.
        if (const int group = g_childGroup.load(); group > 0) {
            killpg(group, SIGKILL);
        }
        {
            const std::lock_guard lock(g_mutex);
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
        // A signal still blocked would only stay pending after raise.
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(signal);
    }).detach();
}

void SetWorkspace(const std::string& path)
{
    const std::lock_guard lock(g_mutex);
    g_workspace = path;
}

void SetChildGroup(int processGroup)
{
    g_childGroup.store(processGroup);
}

}  // namespace exit_signals
