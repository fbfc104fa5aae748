// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>

namespace platform {

/// The folder for temporary files: $TMPDIR when set and non-empty, else /tmp. No trailing slash.
std::string TempFolder();

/// Creates a new private folder (mode 0700) with a unique name inside parent.
/// Returns its path with a trailing '/', or an empty text when it could not be made.
std::string MakePrivateFolder(const std::string& parent);

/// The process's current directory, with a trailing '/'; empty when it cannot be read.
std::string CurrentDirectory();

/// Writes bytes to path, creating or truncating the file (never through a symbolic link).
bool WriteWholeFile(const std::string& path, std::span<const char> bytes);

/// Removes path and everything below it without following symbolic links: a link is removed
/// as a link, its target is never touched. What cannot be removed stays, with the folders
/// above it. Returns true when nothing was left behind.
bool RemoveTree(const std::string& path);

}  // namespace platform
