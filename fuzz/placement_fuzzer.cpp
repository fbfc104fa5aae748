// SPDX-License-Identifier: MIT
// A thumbnail's size as its header claims it, and any screen: the scale chosen makes the
// picture fit what the screen's free area leaves for it (or the picture is refused), and the
// window for a picture that fits lies wholly on the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "download/thumbnail_fit.h"
#include "platform/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint16_t v[4] = {};  // picture width, height; screen width, height (JPEG sizes are 16-bit)
    std::memcpy(v, data, std::min(size, sizeof v));
    const int width = v[0];
    const int height = v[1];
    const int screenWidth = 1 + v[2] % 16384;
    const int screenHeight = 1 + v[3] % 16384;
    const ThumbnailBox largest = LargestThumbnail(screenWidth, screenHeight);
    const int d = JpegScaleDenominator(width, height, largest.width, largest.height);
    if (d == 0) {
        return 0;  // refused
    }
    if (d != 1 && d != 2 && d != 4 && d != 8) {
        std::abort();
    }
    const int w = (width + d - 1) / d;
    const int h = (height + d - 1) / d;
    if (w > largest.width || h > largest.height) {
        std::abort();
    }
    const ThumbnailBox place = ThumbnailPlacement(w, h, screenWidth, screenHeight);
    // Whenever the area leaves room for the window at all, it is on the screen.
    if (screenWidth > 10 + 2 * kThumbnailFrameAllowance &&
        screenHeight > 10 + 2 * kThumbnailFrameAllowance &&
        (place.x < 0 || place.y < 0 || place.x + place.width > screenWidth ||
         place.y + place.height > screenHeight)) {
        std::abort();
    }
    return 0;
}
