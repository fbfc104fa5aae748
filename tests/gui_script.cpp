// SPDX-License-Identifier: MIT
#include "tests/gui_script.h"

#include <dirent.h>

#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "platform/files.h"

void RunSteps(std::vector<std::function<void()>> steps, int intervalMs)
{
    // Timers of one thread fire in the order of their due times, so step i runs after step
    // i - 1 has returned and the events it caused have been delivered.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        QTimer::singleShot(static_cast<int>(i + 1) * intervalMs, std::move(steps[i]));
    }
}

void UserCloses(App& app, int window)
{
    if (QWidget* w = app.toolkit.Widget(window)) {
        w->close();
    }
}

TempDirScope::TempDirScope()
{
    if (const char* old = std::getenv("TMPDIR")) {
        m_hadTmpdir = true;
        m_oldTmpdir = old;
    }
    m_path = platform::MakePrivateFolder("/tmp");
    setenv("TMPDIR", m_path.c_str(), 1);
}

TempDirScope::~TempDirScope()
{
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
