// SPDX-License-Identifier: MIT
#pragma once

#include <string>

struct App;

/// The interpreter the downloader update starts from: the system's when the one in use is
/// Korvana's own environment (a new environment is never made from inside an old one).
std::string BasePython(const std::string& python, const std::string& privateFolder);

/// yt-dlp's version in the downloader's interpreter, once the probe started at start-up has
/// answered (it is waited for here, at most a few seconds).
const std::string& DownloaderVersion(App& app);

/// Opens the settings dialog over the main window and applies and keeps what it decides.
void OpenSettings(App& app);
