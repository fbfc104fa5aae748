// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>

namespace platform {

/// The folder for temporary files: $TMPDIR when set and non-empty, else /tmp. No trailing slash.
std::string TempFolder();

/// Creates a new private folder (mode 0700) with a unique name inside parent: prefix and six
/// characters. Returns its path with a trailing '/', or an empty text when it could not be made.
std::string MakePrivateFolder(const std::string& parent, const std::string& prefix = "korvana-");

/// Creates a new empty file, private to the user, with a unique name inside folder: prefix and
/// six characters. Returns its path, or an empty text when it could not be made.
std::string NewPrivateFile(const std::string& folder, const std::string& prefix);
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

/// A path as the user reads it: with the system's own separators ("C:\Users\a\" on Windows).
std::string ShownPath(std::string path);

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
/// Whether this process may read what is at path.
bool CanRead(const std::string& path);
/// Puts the folder from in place of to in one step: with something at to, the two trade
/// places (what was at to is then at from); else from is renamed to. False with errorNumber
/// set when it could not.
bool SwitchInto(const std::string& from, const std::string& to, int& errorNumber);

/// How a synced write treats what the file held.
enum class WriteMode { Replace, Append };
/// Writes text into the file (made when missing, private to the user), in place of what it
/// held or after it, and syncs it before it returns; false with errorNumber when it could not.
bool WriteSynced(const std::string& path, const std::string& text, WriteMode mode,
                 int& errorNumber);
/// Makes a name just given in the file's folder last through a crash.
void SyncFolderOf(const std::string& path);
/// Cuts the file down to its first size bytes.
bool CutFile(const std::string& path, long long size);
/// Removes a file (never a folder); false when there was none or it stayed.
bool RemoveFile(const std::string& path);
/// Gives the file a second name; false when it could not.
bool LinkFile(const std::string& from, const std::string& to);
/// Gives the file at from the name to in one step, replacing what had it; false with
/// errorNumber when it could not.
bool RenameReplacing(const std::string& from, const std::string& to, int& errorNumber);
/// Makes one folder; private makes it (or the folder there already) the user's alone.
bool MakeFolder(const std::string& path, bool makePrivate);

enum class MoveOutcome { Moved, Exists, Failed };

/// Moves the file from to the new path to, never replacing anything at to: the name is claimed
/// atomically, so a file that appears there meanwhile is kept and Exists is returned. Across
/// file systems the data is copied into the target folder under a temporary name, synced,
/// given its name, and only then removed from its old place. On Failed, errorNumber says why
/// and from is where it was.
MoveOutcome MoveNoReplace(const std::string& from, const std::string& to, int& errorNumber);

}  // namespace platform
