// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "download/item_commands.h"

struct App;

/// Acts on the selected rows of the result list in display order: open and preview on the
/// topmost one, download on every one, each with its own row's record.
void RunItemCommand(App& app, ItemCommandMode mode, DownloadFormat format = DownloadFormat::Flv,
                    const std::string& saveFolder = {});
/// Shows the thumbnail of the topmost selected video, with MainWindow disabled meanwhile.
void PreviewCommand(App& app);
/// Asks for a folder and queues a download of every selected video into it; MainWindow is
/// hidden until they have run.
void DownloadCommand(App& app, DownloadFormat format);
