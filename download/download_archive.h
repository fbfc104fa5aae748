// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Every video ever saved, by its archive key ("extractor id", the extractor's key in lower
/// case), in yt-dlp's --download-archive format: one key a line, appended and synced as each
/// video is saved, never rewritten, so the file can be one the user also gives yt-dlp. Read
/// once into a set; a line that is no key is skipped and counted, never dropped from the file.
class DownloadArchive final {
public:
    /// The most of the file that is read: its newest part, beyond tens of millions of videos.
    static constexpr std::size_t kMostBytes = std::size_t{256} * 1024 * 1024;
    /// A longer line is no key yt-dlp writes.
    static constexpr std::size_t kLongestLine = 1024;

    explicit DownloadArchive(std::string path = {}) : m_path(std::move(path)) {}

    /// Reads the file (none there is an empty archive); false when it is there but cannot be
    /// read, which leaves the archive empty and the file as it is.
    bool Load();
    /// Takes in an archive's text, as Load does with the file's.
    void Read(std::string_view text);

    bool Contains(std::string_view key) const;
    /// Notes a saved video: appended to the file and synced before it returns (a key already
    /// there is not written twice); false with errorNumber when the file could not take it,
    /// in which case the key is still known for this run.
    bool Add(const std::string& key, int& errorNumber);
    /// The same for many keys, in one synced write.
    bool Add(const std::vector<std::string>& keys, int& errorNumber);

    const std::string& Path() const { return m_path; }
    std::size_t Size() const { return m_count; }
    /// Lines read that were no key.
    int Damaged() const { return m_damaged; }

    /// Whether a line of an archive is a key: an extractor name, a space, an id; printable,
    /// valid UTF-8, no longer than kLongestLine.
    static bool IsKey(std::string_view line);

private:
    /// The keys back to back in one text, found through an open table of where each begins:
    /// a hundred thousand keys are two allocations, not a node and a string each, and read in
    /// a few milliseconds.
    struct Slot {
        std::uint32_t offset = 0;
        std::uint16_t length = 0;  ///< 0 for a free slot; a key is never empty
        std::uint16_t tag = 0;     ///< bits of the hash, to pass other keys without reading them
    };
    /// Where the key is, or the free slot where it would go.
    std::size_t SlotOf(std::string_view key, std::size_t hash) const;
    /// Takes the key in; false when it was known already.
    bool Insert(std::string_view key);
    /// Room for at least count keys without growing.
    void Reserve(std::size_t count);

    std::string m_path;
    std::string m_text;
    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
    int m_damaged = 0;
    /// Whether the file ends in the middle of a line (a write cut short): the next key then
    /// starts a line of its own.
    bool m_openLine = false;
};
