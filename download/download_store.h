// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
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
inline constexpr std::size_t kMaxListBytes = std::size_t{16} * 1024 * 1024;
/// Row numbers stay below this, so that counting on from any list read never wraps.
inline constexpr std::uint64_t kLargestRowId = std::uint64_t{1} << 62;
/// The journal may grow to the size of the list it follows, and to at least this, before the
/// list is written whole again: each change costs the same however long the list is.
inline constexpr std::size_t kJournalFloorBytes = std::size_t{1024} * 1024;

/// The list as kept between runs: one JSON file, replaced atomically, and a journal beside it
/// ("downloads.json.journal") of the changes since, one line a burst. The version before the
/// last whole write is kept beside it, so a file damaged on the disk still leaves the state
/// before.
struct StoredList {
    std::uint64_t nextId = 1;
    std::vector<DownloadItem> items;
    /// Which journal follows this list: one written with another number is not its own.
    std::uint64_t generation = 0;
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

/// One line of the journal: the rows changed or added, with the whole row each, the rows gone,
/// and the row counter.
std::string JournalLine(std::uint64_t nextId, const std::vector<const DownloadItem*>& changed,
                        const std::vector<std::uint64_t>& gone);
/// The journal's first line: the list it follows.
std::string JournalHead(std::uint64_t generation);

/// What reading a journal found.
struct JournalRead {
    bool matched = false;       ///< it follows this list
    bool damaged = false;       ///< a whole line is no change: what came before it was applied
    std::size_t goodBytes = 0;  ///< up to where it was read; a cut last line lies beyond
    int lines = 0;              ///< changes applied
};
/// Applies a journal's text to the list it follows; another list's journal changes nothing.
JournalRead ApplyJournal(StoredList& list, const std::string& text);
/// How large the journal may grow behind a list of listBytes before the list is written whole.
std::size_t JournalLimit(std::size_t listBytes, std::size_t maxBytes);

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
    /// The file on disk is not what was read (a damaged journal, one that could not be cut to
    /// its last whole line, or a list set aside): it is written whole at once.
    bool rewrite = false;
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
        std::size_t listBytes = 0;           ///< of a list written whole
    };

    /// One write as the store decided it: a journal line, or the list whole. Made and taken
    /// back on the owner's thread; done anywhere, for Perform reads nothing the owner changes.
    struct Pending {
        bool none = false;   ///< this run keeps no list: nothing to do
        bool whole = false;  ///< the list whole (list), else the line (text)
        bool fresh = false;  ///< the line begins a new journal
        StoredList list;
        std::string text;
    };
    /// What the next write is: the changed rows (by id, found in rows) and the gone ones as a
    /// line of the journal, or the list whole once the journal has grown to its limit, after a
    /// line that failed, or when whole is asked.
    Pending Plan(std::uint64_t nextId, const std::vector<DownloadItem>& rows,
                 const std::set<std::uint64_t>& changed, const std::set<std::uint64_t>& gone,
                 bool whole) const;
    /// Writes it and syncs it; touches only the files.
    Saved Perform(Pending& pending) const;
    /// Takes in how the write went; every Plan is taken back so, before the next.
    void Done(const Pending& pending, const Saved& saved);

    /// Writes the list whole, unless this run keeps none (no path, or a newer Korvana's
    /// file), and begins a new journal.
    Saved Save(StoredList list);
    /// Records the changed rows (by id, found in rows) and the gone ones as one line of the
    /// journal, synced; the list is written whole instead once the journal has grown to its
    /// limit, or after a line that failed.
    Saved Record(std::uint64_t nextId, const std::vector<DownloadItem>& rows,
                 const std::set<std::uint64_t>& changed, const std::set<std::uint64_t>& gone);
    std::string JournalPath() const { return m_path + ".journal"; }
    /// How many times a file was synced: lines and whole writes (for tests and benchmarks).
    int Writes() const { return m_writes; }

    /// Whether the last write failed (and no later one succeeded).
    bool Failing() const { return m_failing; }
    /// Whether this run leaves the file as it found it.
    bool ReadOnly() const { return m_readOnly; }

private:
    /// Takes in the journal that follows the list read.
    void ReadJournal(LoadedList& loaded, long long now);

    std::string m_path;
    std::size_t m_maxBytes;
    bool m_failing = false;
    bool m_readOnly = false;
    std::uint64_t m_generation = 0;
    std::size_t m_listBytes = 0;
    /// Bytes of this list's journal on disk; 0 while it has none (the next line begins one).
    std::size_t m_journalBytes = 0;
    /// The journal may end in a cut line: the next change writes the list whole.
    bool m_wholeNext = false;
    int m_writes = 0;
};
