// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>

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

private:
    std::string m_path;
    std::string m_startDirectory;
};
