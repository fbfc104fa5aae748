// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "download/item_commands.h"

/// "flv" or "mp4".
const char* ExtensionOf(DownloadFormat format);

/// The downloader's arguments after the interpreter: the script, "-b" for MPEG-4, the account
/// when the login is ticked, the scratch file, the page address. Each is one argument.
std::vector<std::string> DownloaderArguments(DownloadFormat format, bool login,
                                             const std::string& user, const std::string& password,
                                             const std::string& url);
