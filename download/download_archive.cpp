// SPDX-License-Identifier: MIT
#include "download/download_archive.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "platform/files.h"
#include "platform/log.h"

namespace {

/// Whether text is valid UTF-8 without control characters.
bool PrintableUtf8(std::string_view text)
{
    // The loop header has no step: each branch either returns or moves i past one whole character.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f) {
                return false;
            }
            ++i;
            continue;
        }
        // The lead byte gives the length, for example 3 for 0xe2; a stray continuation byte (0x80
        // to 0xbf) gives 0 and is refused below.
        const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
        // 0xc0 and 0xc1 could only begin overlong forms of ASCII. The length test must come before
        // the loop below, which reads up to text[i + length - 1].
        if (length == 0 || c > 0xf4 || (c & 0xfe) == 0xc0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        const auto second = static_cast<unsigned char>(text[i + 1]);
        // Overlong forms, surrogates and what lies beyond U+10FFFF.
        if ((c == 0xe0 && second < 0xa0) || (c == 0xed && second > 0x9f) ||
            (c == 0xf0 && second < 0x90) || (c == 0xf4 && second > 0x8f)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string_view Trimmed(std::string_view line)
{
    // yt-dlp strips each line it reads: blanks and a Windows line end.
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

bool DownloadArchive::IsKey(std::string_view line)
{
    // The first space splits the key, so the id may hold more of them. "youtube abc" has its space
    // at 7, and 8 < 11 passes; "youtube " ends at its space, and 8 < 8 fails.
    const std::size_t space = line.find(' ');
    return line.size() <= kLongestLine && space != 0 && space != std::string_view::npos &&
           space + 1 < line.size() && PrintableUtf8(line);
}

// Probes linearly from the hash's low bits. The mask works because Reserve makes sizes powers of
// two, and the loop ends because at least half the slots stay free. The table must not be empty
// here: size() - 1 would wrap.
std::size_t DownloadArchive::SlotOf(std::string_view key, std::size_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    // The tag takes high bits of the hash and the start index the low ones, so keys that crowd one
    // stretch of the table can still differ in tag.
    const auto tag = static_cast<std::uint16_t>(hash >> 48);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.length == 0 ||
            (slot.tag == tag && slot.length == key.size() &&
             std::string_view(m_text).substr(slot.offset, slot.length) == key)) {
            return i;
        }
    }
}

void DownloadArchive::Reserve(std::size_t count)
{
    // Kept at most half full, so that a look passes few slots.
    std::size_t size = 16;
    // For 9 keys, 16 < 18 doubles the size to 32; 8 keys still fit in 16.
    while (size < 2 * count) {
        size *= 2;
    }
    if (size <= m_slots.size()) {
        return;
    }
    // After the swap m_slots is the larger, empty table. A slot keeps only part of the hash, so
    // each key is hashed again from m_text, where the old offsets stay valid.
    std::vector<Slot> old(size);
    old.swap(m_slots);
    for (const Slot& slot : old) {
        if (slot.length != 0) {
            const std::string_view key = std::string_view(m_text).substr(slot.offset, slot.length);
            m_slots[SlotOf(key, std::hash<std::string_view>{}(key))] = slot;
        }
    }
}

bool DownloadArchive::Insert(std::string_view key)
{
    // Keeps the offset within 32 bits and the length within 16, as the fields of Slot require.
    if (key.empty() || key.size() > kLongestLine ||
        m_text.size() + key.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    // Growing comes before the lookup, since it replaces the table that slot refers into.
    Reserve(m_count + 1);
    const std::size_t hash = std::hash<std::string_view>{}(key);
    Slot& slot = m_slots[SlotOf(key, hash)];
    if (slot.length != 0) {
        return false;
    }
    // The offset is the text's size before the key is appended, so this must precede the append.
    slot = {static_cast<std::uint32_t>(m_text.size()), static_cast<std::uint16_t>(key.size()),
            static_cast<std::uint16_t>(hash >> 48)};
    m_text.append(key);
    ++m_count;
    return true;
}

void DownloadArchive::Read(std::string_view text)
{
    m_openLine = !text.empty() && text.back() != '\n';
    // A line a key, about: the table is made once, the text of the keys at most as long.
    Reserve(m_count + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    m_text.reserve(m_text.size() + text.size());
    for (std::size_t at = 0; at < text.size();) {
        // Without a last newline find gives npos, min cuts that to the size, and at then passes
        // the end.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = Trimmed(text.substr(at, end - at));
        if (IsKey(line)) {
            Insert(line);
        } else if (!line.empty()) {
            ++m_damaged;
        }
        at = end + 1;
    }
}

bool DownloadArchive::Load()
{
    m_text.clear();
    m_slots.clear();
    m_count = 0;
    m_damaged = 0;
    m_openLine = false;
    const long long size = platform::FileSize(m_path);
    if (size < 0) {
        return size == -1;  // nothing there yet is an archive without a video
    }
    std::string text = platform::ReadFileTail(m_path, kMostBytes);
    if (size > 0 && text.empty()) {
        qCWarning(lcDownload, "the archive %s cannot be read", m_path.c_str());
        return false;
    }
    std::string_view view = text;
    // When the part holds no newline, npos + 1 wraps to 0 and nothing is removed.
    if (static_cast<unsigned long long>(size) > kMostBytes) {
        // Only the newest part is read: its first line may be the end of one cut in two.
        view.remove_prefix(std::min(view.size(), view.find('\n') + 1));
    }
    Read(view);
    if (m_damaged > 0) {
        qCWarning(lcDownload, "the archive %s has %d lines that are no video; they are skipped",
                  m_path.c_str(), m_damaged);
    }
    return true;
}

bool DownloadArchive::Contains(std::string_view key) const
{
    return !m_slots.empty() && m_slots[SlotOf(key, std::hash<std::string_view>{}(key))].length != 0;
}

bool DownloadArchive::Add(const std::string& key, int& errorNumber)
{
    return Add(std::vector<std::string>{key}, errorNumber);
}

bool DownloadArchive::Add(const std::vector<std::string>& keys, int& errorNumber)
{
    errorNumber = 0;
    // A line cut short by a kill is closed first.
    std::string lines = m_openLine ? "\n" : "";
    // The length with no key added, 1 when a newline is owed: if no key is new, not even that
    // newline is written.
    const std::size_t empty = lines.size();
    for (const std::string& key : keys) {
        // Nothing to note for no key, or for one the file holds already.
        if (IsKey(key) && Insert(key)) {
            lines.append(key).append("\n");
        }
    }
    if (lines.size() == empty || m_path.empty()) {
        return true;
    }
    if (!platform::WriteSynced(m_path, lines, platform::WriteMode::Append, errorNumber)) {
        qCWarning(lcDownload, "%zu saved videos could not be noted in the archive %s", keys.size(),
                  m_path.c_str());
        return false;
    }
    // Cleared only after a successful write, whose text ends in a newline.
    m_openLine = false;
    return true;
}
