// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

/// A decoded picture: width * height pixels, three bytes (red, green, blue) each, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::string rgb;
};

/// Pictures whose header claims more pixels than this are refused before anything is
/// allocated for them. A thumbnail has well under 2 million; a camera's full picture, which
/// some services hand out as one, up to about 30.
inline constexpr std::uint64_t kMaxPicturePixels = 36ull * 1000 * 1000;
/// A picture of more scans than this is refused (libjpeg-turbo's own tools draw the line at
/// about the same place); so is one that takes longer than this to decode.
inline constexpr int kMaxJpegScans = 1000;
inline constexpr std::chrono::seconds kMaxJpegDecodeTime{5};

/// Whether the bytes begin with the JPEG start-of-image marker FF D8.
bool LooksLikeJpeg(const std::string& firstBytes);

/// The smallest of libjpeg's scale denominators 1, 2, 4, 8 at which a width x height picture
/// fits in maxWidth x maxHeight (0: no bound), or 0 when even an eighth does not fit.
int JpegScaleDenominator(int width, int height, int maxWidth, int maxHeight);

/// Decodes a JPEG file into 24-bit colour, scaled down while decoding (never decoded whole
/// first) to fit in maxWidth x maxHeight where those are given; greyscale becomes colour.
/// A picture that does not fit even at an eighth is refused. An error before decoding
/// starts (not a JPEG, a broken header, a picture too large) gives no picture; an error after
/// it started ends decoding early and keeps the full size with the rows decoded so far (the
/// rest black).
std::optional<Picture> DecodeJpegFile(const std::string& path, int maxWidth = 0, int maxHeight = 0);
