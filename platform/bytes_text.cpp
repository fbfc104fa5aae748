// SPDX-License-Identifier: MIT
#include "platform/bytes_text.h"

#include <cstring>

// Cuts a C buffer at its first zero byte; the search stays within count, so no terminator is
// needed.
std::string BytesToText(const char* buffer, long count)
{
    if (count <= 0) {
        return {};
    }
    const auto n = static_cast<std::size_t>(count);
    const void* zero = std::memchr(buffer, '\0', n);
    return {buffer, zero ? static_cast<const char*>(zero) - buffer : n};
}
