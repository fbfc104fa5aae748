// SPDX-License-Identifier: MIT
#include "download/item_commands.h"

#include "shell/app.h"

// The item commands need the record store and the downloader, which are not built yet;
// until then they leave everything as it is.
void RunItemCommand(App& /*app*/, ItemCommandMode /*mode*/) {}

void PreviewCommand(App& /*app*/) {}

void DownloadCommand(App& /*app*/, DownloadFormat /*format*/) {}
