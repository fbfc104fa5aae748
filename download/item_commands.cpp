// SPDX-License-Identifier: MIT
#include "download/item_commands.h"

#include <algorithm>

std::string CleanTitle(const std::string& title)
{
    std::string clean = title;
    for (const char forbidden : kForbiddenNameChars) {
        std::erase(clean, forbidden);
    }
    // A NUL (a JSON title may carry one) would end the name early wherever the system reads
    // it: "..\0x" names the parent folder.
    std::erase(clean, '\0');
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
    return ShortenUtf8(CleanTitle(title), kMaxTitleBytes);
}
