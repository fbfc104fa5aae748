// SPDX-License-Identifier: MIT
// A video title, anything a service may send: the file name made from it is always a single
// path component of at most 255 bytes that never names the folder itself or its parent, and
// it stays valid UTF-8 when the title was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/item_commands.h"

namespace {

bool ValidUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        if (n == 0 || i + n > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

}  // namespace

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
    if (ValidUtf8(title) && !ValidUtf8(stem)) {
        std::abort();
    }
    (void)CleanTitle(title);
    return 0;
}
