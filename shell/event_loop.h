// SPDX-License-Identifier: MIT
#pragma once

struct App;
namespace tk {
struct Event;
}

/// Routes one event to its command or to the downloads. Returns true when it closed
/// MainWindow: the Workspace is then removed and the toolkit's resources released.
bool DispatchEvent(App& app, const tk::Event& event);

/// Routes MainWindow's events to their commands until the window is closed, then removes the
/// Workspace, releases the toolkit's resources and returns the exit code, 0.
int RunEventLoop(App& app);
