// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

/// A picture held decoded in the program: width * height ARGB words, top row first.
struct Pixels {
    int width;
    int height;
    const std::uint32_t* argb;
};

/// The icon at the start of each result row (from row_icon.ico, converted when building).
Pixels RowIconPixels();
