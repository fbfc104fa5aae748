// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

#include <string>
#include <vector>

#include "download/item_commands.h"

/// "flv" or "mp4".
/// "flv", "mp4", "mp3" and "audio": the scratch file's extension, and the format's name in the
/// download list.
const char* ExtensionOf(DownloadFormat format);
/// The format of that name; nothing for none.
std::optional<DownloadFormat> FormatNamed(std::string_view name);
/// The extensions a finished scratch file of the format may have: its own, or for the
/// original sound each one a sound is saved as.
std::vector<std::string> ScratchExtensions(DownloadFormat format);

/// The downloader's arguments after the interpreter: the script, "-b" for MPEG-4 (with "-r"
/// and its highest resolution when one is given), the user
/// name and "--password-stdin" when the login is ticked, the cookie options, the scratch
/// file, the page address.
/// Each is one argument. The password itself never goes on a command line, where every local
/// user could read it: the downloader reads it from its standard input.
std::vector<std::string> DownloaderArguments(DownloadFormat format, bool login,
                                             const std::string& user, const std::string& url,
                                             const std::vector<std::string>& cookieArguments = {},
                                             int maxResolution = 0);
