// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// The words of the last searches, newest first, each once, at most kKept of them. Kept in a
/// file of one search a line between runs.
class SearchHistory final {
public:
    static constexpr std::size_t kKept = 50;
    /// A history file is never near this; a longer one is read only this far.
    static constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024;

    /// Puts words first (moving them up when they were there); blank words are no search
    /// worth keeping. A line break becomes a blank, so that one search stays one line.
    void Add(std::string words);
    void Clear() { m_entries.clear(); }
    const std::vector<std::string>& Entries() const { return m_entries; }

    /// The file's text: one search a line, newest first.
    std::string ToText() const;
    /// The history a file's text holds; empty lines are skipped, and only the first kKept
    /// searches count.
    static SearchHistory FromText(std::string_view text);

    /// Reads the history kept at path; an absent or unreadable file gives an empty one.
    static SearchHistory Load(const std::string& path);
    /// Writes the history to path whole or not at all (a new file renamed over the old one).
    /// False when it could not be written.
    bool Save(const std::string& path) const;

private:
    std::vector<std::string> m_entries;
};

/// Where the history is kept: $XDG_DATA_HOME/korvana/search-history, or
/// ~/.local/share/korvana/search-history.
std::string SearchHistoryPath();
