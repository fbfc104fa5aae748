// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/embedded.h"

/// The run's private folder under the temporary folder: the downloader runtime lives in it,
/// and so do the scratch files of searches, previews and downloads.
class Workspace final {
public:
    /// Records the start directory, makes the folder (mode 0700) and writes the files in table
    /// order. Returns false when the folder could not be made; Path() is then empty and every
    /// later use of the Workspace fails instead of writing elsewhere.
    bool Create(std::span<const EmbeddedFile> files, std::span<const char> block);
    /// Removes the folder and everything in it, never following a symbolic link.
    void Remove();

    /// Ends with '/', or is empty when there is no Workspace.
    const std::string& Path() const { return m_path; }
    /// The current directory at start, with a trailing '/'.
    const std::string& StartDirectory() const { return m_startDirectory; }
    /// Path() followed by name, or an empty text when there is no Workspace.
    std::string File(const std::string& name) const;
    /// Makes sure the embedded file name is in the Workspace whole before it is run, writing
    /// it again where it is not (a full disk may have cut it at start). Empty when it is
    /// there; else why not, in a sentence that names the folder.
    std::string EnsureFile(const std::string& name) const;
    /// EnsureFile as the check a job or a back-end is handed.
    std::function<std::string(const std::string& name)> PayloadChecker() const
    {
        return [this](const std::string& name) { return EnsureFile(name); };
    }

private:
    std::span<const EmbeddedFile> m_files;
    std::span<const char> m_block;
    std::string m_path;
    std::string m_startDirectory;
};

/// At start: removes the Workspaces in tempFolder that a Korvana left behind when it was
/// killed (their owner process gone), and the half copies of a move (".korvana-XXXXXX", ours,
/// untouched for two minutes) left in saveFolder. Folders without an owner, such as those
/// that keep a video which could not be saved, are never touched. Returns what was removed.
std::vector<std::string> RemoveLeftovers(const std::string& tempFolder,
                                         const std::string& saveFolder);

/// A check that an embedded file is whole in the Workspace before a child runs it (see
/// Workspace::EnsureFile); none means nothing is checked.
using PayloadCheck = std::function<std::string(const std::string& name)>;
