// SPDX-License-Identifier: MIT
#pragma once

#include <string>

/// SIGINT, SIGTERM and SIGHUP end Korvana the way they always do, but first remove the
/// Workspace, so that a Ctrl+C in a terminal leaves no folder behind.
namespace exit_signals {

/// Blocks the three signals in the calling thread (and so in every thread started later) and
/// starts the one thread that waits for them. Call first in main, before any other thread.
void Install();

/// The folder to remove when a signal arrives; empty for none.
void SetWorkspace(const std::string& path);

/// The process group of a running downloader, ended along with Korvana; 0 for none.
void SetChildGroup(int processGroup);

}  // namespace exit_signals
