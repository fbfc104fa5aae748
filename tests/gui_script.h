// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/startup.h"

class QWidget;

/// Runs steps one after the other from inside the running event loop, each on its own timer
/// tick, so that what a step causes (a resize, a click) is delivered before the next looks.
void RunSteps(std::vector<std::function<void()>> steps, int intervalMs = 50);

/// Calls then() from the event loop as soon as ready() holds, looking every 20 ms; after
/// timeoutMs it calls then() all the same, so that a test fails instead of hanging.
void WhenReady(std::function<bool()> ready, std::function<void()> then, int timeoutMs = 20000);

/// Closes a window the way the user does: through its close request.
void UserCloses(QWidget* window);

/// A private temporary folder, set as TMPDIR while it lives and removed afterwards; its
/// "config" folder holds the settings file meanwhile.
class TempDirScope final {
public:
    TempDirScope();
    ~TempDirScope();
    const std::string& path() const { return m_path; }
    /// Names of Korvana's entries directly inside the folder.
    std::vector<std::string> Entries() const;

private:
    std::string m_path;
    std::string m_oldTmpdir;
    std::string m_oldConfig;
    bool m_hadTmpdir = false;
};
