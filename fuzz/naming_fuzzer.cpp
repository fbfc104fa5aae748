// SPDX-License-Identifier: MIT
// A video title, anything a service may send: the file name made from it is always a single,
// never empty path component of at most 255 bytes that does not start with a dot (hidden, or
// the folder itself or its parent), holds no control or bidirectional formatting character,
// and stays valid UTF-8 when the title was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/item_commands.h"
#include "fuzz/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string title(reinterpret_cast<const char*>(data), size);
    const std::string stem = TargetStem(title);
    for (const char* ext : {".flv", ".mp4"}) {
        // The numbered names of a taken name add at most "[99]".
        for (const std::string& name : {stem + ext, stem + "[99]" + ext}) {
            if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
                name.size() > 255 || name == "." || name == "..") {
                std::abort();
            }
        }
    }
    if (stem.empty() || stem[0] == '.' || (ValidUtf8(title) && !ValidUtf8(stem))) {
        std::abort();
    }
    for (std::size_t i = 0; i < stem.size(); ++i) {
        const auto c = static_cast<unsigned char>(stem[i]);
        const auto next = i + 1 < stem.size() ? static_cast<unsigned char>(stem[i + 1]) : 0u;
        const auto third = i + 2 < stem.size() ? static_cast<unsigned char>(stem[i + 2]) : 0u;
        const bool control = c < 0x20 || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F);
        // U+202A..U+202E and U+2066..U+2069: embeddings, overrides, isolates.
        const bool bidi = c == 0xE2 && ((next == 0x80 && third >= 0xAA && third <= 0xAE) ||
                                        (next == 0x81 && third >= 0xA6 && third <= 0xA9));
        if (control || bidi) {
            std::abort();
        }
    }
    (void)CleanTitle(title);
    return 0;
}
