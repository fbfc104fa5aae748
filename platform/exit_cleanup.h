// SPDX-License-Identifier: MIT
#pragma once

#include <string>

/// SIGINT, SIGTERM and SIGHUP end Korvana the way they always do, but first end every running
/// downloader and remove the Workspace, so that a Ctrl+C in a terminal leaves nothing behind.
namespace exit_cleanup {

/// Catches the three signals and starts the one thread that acts on them. Nothing is blocked,
/// so the programs Korvana starts get the signals as any program does. Call first in main.
void Install();

/// The folder to remove when a signal arrives; empty for none.
void SetWorkspace(const std::string& path);

/// A running child's process group, ended along with Korvana until it is forgotten. Any number
/// of groups can be known at once, one for each running job.
void AddChildGroup(int processGroup);
void ForgetChildGroup(int processGroup);

/// A video is being copied to partial (a hidden file in the user's folder) from complete (its
/// only whole copy, in the Workspace). A signal meanwhile removes the partial file and keeps the
/// complete one out of the Workspace's removal, in a folder of its own that standard error
/// names. EndMove says the move is over, whichever way.
void BeginMove(const std::string& partial, const std::string& complete);
void EndMove();

}  // namespace exit_cleanup
