// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/yt_dlp.h"

/// Where Korvana's own downloader lives once updated: $XDG_DATA_HOME/korvana/yt-dlp, else
/// ~/.local/share/korvana/yt-dlp.
std::string PrivateDownloaderFolder();

struct UpdateResult {
    bool updated = false;
    std::string python;                ///< the interpreter to use from now on, when updated
    std::string version;               ///< yt-dlp's version in it
    std::optional<JsRuntime> runtime;  ///< the JavaScript runtime that yt-dlp takes, if any
    std::string reason;                ///< why it failed: the last thing the failing step said
    bool indexUnreachable = false;     ///< pip could not reach the package index
};

/// Brings yt-dlp up to date in a private virtual environment: creates it with basePython's
/// venv module where it does not exist yet, then has its pip install the newest yt-dlp with
/// its default extras, and deno where no JavaScript runtime is on PATH (from indexUrl when
/// given, else the Python Package Index; wheels only). Every line the steps print goes to
/// progress. A failure leaves what was in use before: a half-made environment is removed, an
/// older one kept as it was.
UpdateResult UpdateDownloader(const std::string& basePython, const std::string& folder,
                              const std::string& indexUrl,
                              const std::function<void(const std::string&)>& progress,
                              const std::atomic<bool>& cancel);
