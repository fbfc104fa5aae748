// SPDX-License-Identifier: MIT
#include "tests/gui_script.h"

#include "platform/child_process.h"

#include <dirent.h>

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "platform/files.h"

namespace {

void RunFrom(std::shared_ptr<std::vector<std::function<void()>>> steps, std::size_t index,
             int intervalMs)
{
    if (index >= steps->size()) {
        return;
    }
    QTimer::singleShot(intervalMs, [steps, index, intervalMs] {
        (*steps)[index]();
        RunFrom(steps, index + 1, intervalMs);
    });
}

}  // namespace

void RunSteps(std::vector<std::function<void()>> steps, int intervalMs)
{
    // Each step is timed only once the one before has run, so the events it caused reach the
    // event loop before the next step looks, however slow the machine is at the moment.
    RunFrom(std::make_shared<std::vector<std::function<void()>>>(std::move(steps)), 0, intervalMs);
}

void WhenReady(std::function<bool()> ready, std::function<void()> then, int timeoutMs)
{
    auto* timer = new QTimer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, [timer, ready, then, deadline] {
        if (ready() || std::chrono::steady_clock::now() > deadline) {
            timer->stop();
            timer->deleteLater();
            then();
        }
    });
    timer->start(20);
}

void UserCloses(QWidget* window)
{
    if (window != nullptr) {
        window->close();
    }
}

TempDirScope::TempDirScope()
{
    // A settings dialog's probes may still run beside, from the test before.
    const std::lock_guard lock(platform::EnvironmentMutex());
    if (const char* old = std::getenv("TMPDIR")) {
        m_hadTmpdir = true;
        m_oldTmpdir = old;
    }
    m_path = platform::MakePrivateFolder("/tmp");
    setenv("TMPDIR", m_path.c_str(), 1);
    // A settings file of this scope's own: what one test keeps, the next does not find.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        m_oldConfig = old;
    }
    setenv("XDG_CONFIG_HOME", (m_path + "config").c_str(), 1);
}

TempDirScope::~TempDirScope()
{
    const std::lock_guard lock(platform::EnvironmentMutex());
    if (m_oldConfig.empty()) {
        unsetenv("XDG_CONFIG_HOME");
    } else {
        setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
    }
    if (m_hadTmpdir) {
        setenv("TMPDIR", m_oldTmpdir.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    platform::RemoveTree(m_path);
}

std::vector<std::string> TempDirScope::Entries() const
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(m_path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Qt keeps its runtime folder in TMPDIR too; only Korvana's own entries count.
            if (name.rfind("korvana-", 0) == 0) {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    return names;
}
