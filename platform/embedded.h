// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <span>

/// One file carried inside the program image: its relative path and its byte range in the block.
struct EmbeddedFile {
    const char* path;
    std::size_t offset;
    std::size_t size;
};

namespace payload {
std::span<const EmbeddedFile> Files();
std::span<const char> Block();
}  // namespace payload

namespace resources {
std::span<const EmbeddedFile> Files();
std::span<const char> Block();
}  // namespace resources
