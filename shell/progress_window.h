// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "shell/download_queue.h"

struct App;

/// Opens a progress window for a file name: title, frame, label, progress bar and StatusLine.
void OpenProgressWindow(App& app, const ProgressIds& ids, const std::string& fileName);
