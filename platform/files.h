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

/// The last part of a path: what follows its last '/'.
std::string FileNamePart(const std::string& path);

/// The folder part of a path, ending with '/': what comes up to its last '/'; "." for a bare
/// name.
std::string FolderPart(const std::string& path);

/// The size of a file in bytes; -1 when nothing is there, -2 when the path is a folder.
long long FileSize(const std::string& path);

/// The last maxBytes bytes of a file (all of a shorter one), never through a symbolic link;
/// empty when it cannot be read.
std::string ReadFileTail(const std::string& path, std::size_t maxBytes);

/// 0 when a file can be made in folder (one is made and removed again), else the errno that
/// says why not.
int FolderWriteError(const std::string& folder);

/// Whether anything (file, folder, link) is at path.
bool PathExists(const std::string& path);

enum class MoveOutcome { Moved, Exists, Failed };

/// Moves the file from to the new path to, never replacing anything at to: the name is claimed
/// atomically, so a file that appears there meanwhile is kept and Exists is returned. Across
/// file systems the data is copied into the target folder under a temporary name, synced,
/// given its name, and only then removed from its old place. On Failed, errorNumber says why
/// and from is where it was.
MoveOutcome MoveNoReplace(const std::string& from, const std::string& to, int& errorNumber);

}  // namespace platform
