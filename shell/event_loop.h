// SPDX-License-Identifier: MIT
#pragma once

struct App;

/// Routes MainWindow's events to their commands until the window is closed, then removes the
/// Workspace, releases the toolkit's resources and returns the exit code, 0.
int RunEventLoop(App& app);
