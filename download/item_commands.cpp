// SPDX-License-Identifier: MIT
#include "download/item_commands.h"

#include <algorithm>

namespace {

/// The length of a character that a file name must not hold beyond the nine: C0 and C1
/// controls (a name with a line feed or tab breaks listings and scripts) and the bidirectional
/// marks, embeddings, overrides and isolates (U+202E makes "gpj.exe" display as "exe.jpg").
/// 0 when the text at i is none of them.
std::size_t UnwantedAt(const std::string& text, std::size_t i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
        return 1;
    }
    const auto at = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    if (c == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F) {
        return 2;  // U+0080..U+009F
    }
    if (c == 0xD8 && at(1) == 0x9C) {
        return 2;  // U+061C arabic letter mark
    }
    if (c == 0xE2 && at(1) == 0x80 &&
        ((at(2) >= 0x8E && at(2) <= 0x8F) || (at(2) >= 0xAA && at(2) <= 0xAE))) {
        return 3;  // U+200E, U+200F, U+202A..U+202E
    }
    if (c == 0xE2 && at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9) {
        return 3;  // U+2066..U+2069
    }
    return 0;
}

}  // namespace

std::string CleanTitle(const std::string& title)
{
    std::string clean = title;
    for (const char forbidden : kForbiddenNameChars) {
        std::erase(clean, forbidden);
    }
    // NUL is among the controls: "..\0x" would name the parent folder wherever the system
    // reads the name.
    // Again until nothing goes: in a text that is no valid UTF-8, a removal can join the bytes
    // around it into a character that must go too.
    for (bool removed = true; removed;) {
        removed = false;
        std::string kept;
        kept.reserve(clean.size());
        for (std::size_t i = 0; i < clean.size();) {
            const std::size_t unwanted = UnwantedAt(clean, i);
            if (unwanted > 0) {
                i += unwanted;
                removed = true;
            } else {
                kept += clean[i++];
            }
        }
        clean.swap(kept);
    }
    return clean;
}

std::string ShortenUtf8(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t cut = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character cut through.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) {
        --cut;
    }
    return text.substr(0, cut);
}

std::string TargetStem(const std::string& title)
{
    std::string stem = CleanTitle(title);
    // A leading dot hides a file here; "." and ".." would name folders.
    stem.erase(0, stem.find_first_not_of('.'));
    stem = ShortenUtf8(stem, kMaxTitleBytes);
    return stem.empty() ? std::string(kEmptyTitleStem) : stem;
}
