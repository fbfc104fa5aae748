// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "download/download_list.h"

/// What the list keeps of a row's texts from outside, in characters: a service's title, the
/// downloader's reason, a user name, an address or a path never makes the list too large to
/// read back.
inline constexpr int kMaxTitleChars = 1000;
inline constexpr int kMaxReasonChars = 2000;
inline constexpr int kMaxUserChars = 256;
inline constexpr int kMaxAddressChars = 8192;
/// A list file larger than this is no list Korvana wrote, and none is written.
inline constexpr std::size_t kMaxListBytes = 16 * 1024 * 1024;
/// Row numbers stay below this, so that counting on from any list read never wraps.
inline constexpr std::uint64_t kLargestRowId = std::uint64_t{1} << 62;

/// The list as kept between runs: one JSON file, replaced atomically. The version before the
/// last change is kept beside it, so a file damaged on the disk still leaves the state before.
struct StoredList {
    std::uint64_t nextId = 1;
    std::vector<DownloadItem> items;
};

/// The first chars characters of UTF-8 text, never half of one.
std::string CutText(std::string text, int chars);
/// The row with its texts cut to the list's limits (whole characters).
DownloadItem Bounded(DownloadItem item);

/// The file's text for the list; no password is in it, for no item holds one.
std::string ListToJson(const StoredList& list);

/// What the text of a list file holds.
struct ParsedList {
    enum class Kind { List, NotAList, Newer };
    Kind kind = Kind::NotAList;
    StoredList list;
    /// Rows dropped because an earlier row had their number: two rows sharing one partial
    /// folder would write one file together.
    int duplicates = 0;
};
ParsedList ListFromJson(const std::string& text);

/// The list's text under maxBytes: the oldest Done rows go first until it fits, and dropped
/// names them; nothing when even the rows with work ahead do not fit.
std::optional<std::string> FittedListText(StoredList& list, std::size_t maxBytes,
                                          std::vector<std::uint64_t>& dropped);

/// Writes text to path through a new file that replaces it in one step; the former file stays
/// as path + ".old". False when it could not be written (the former state stays); error says
/// why.
bool WriteListFile(const std::string& path, const std::string& text, int& error);

/// How a list file was found at start.
enum class ListFound {
    None,      ///< there was none: a first run
    Read,      ///< read as it is
    FromOld,   ///< damaged; the state before the last change was read, the damaged one set aside
    SetAside,  ///< damaged, and so was the one before: both set aside, the list starts empty
    Newer,     ///< written by a newer Korvana: left as it is, and this run keeps no list
    Stuck,     ///< damaged, and it cannot be moved aside: left as it is, and no list is kept
};

struct LoadedList {
    StoredList list;
    ListFound found = ListFound::None;
    std::string asidePath;  ///< where the damaged file now is
    int duplicates = 0;
};

/// "downloads.json.damaged-20261215-093012": where a damaged list is set aside, by local time.
std::string AsideName(const std::string& path, long long now);

/// The list as a new run finds it: Done rows older than historyDays go; a row that was
/// downloading is queued again, and a row that needs the account waits for it.
StoredList ListAtStart(StoredList list, long long now, int historyDays);

/// The one owner of the list's file: it reads it, sets aside what it cannot read (never
/// overwriting it), bounds what it writes and remembers whether the last write failed.
class DownloadStore {
public:
    explicit DownloadStore(std::string path, std::size_t maxBytes = kMaxListBytes);

    const std::string& Path() const { return m_path; }
    /// Reads the list; now names a damaged file set aside.
    LoadedList Load(long long now);

    struct Saved {
        bool written = false;
        std::vector<std::uint64_t> dropped;  ///< Done rows left out to stay under the limit
        int error = 0;                       ///< errno of a failed write
    };
    /// Writes the list, unless this run keeps none (no path, or a newer Korvana's file).
    Saved Save(StoredList list);

    /// Whether the last write failed (and no later one succeeded).
    bool Failing() const { return m_failing; }
    /// Whether this run leaves the file as it found it.
    bool ReadOnly() const { return m_readOnly; }

private:
    std::string m_path;
    std::size_t m_maxBytes;
    bool m_failing = false;
    bool m_readOnly = false;
};
