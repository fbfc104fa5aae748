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
/// allocated for them.
inline constexpr std::uint64_t kMaxPicturePixels = 64ull * 1000 * 1000;
/// A picture of more scans than this is refused (libjpeg-turbo's own tools draw the line at
/// about the same place); so is one that takes longer than this to decode.
inline constexpr int kMaxJpegScans = 1000;
inline constexpr std::chrono::seconds kMaxJpegDecodeTime{5};

/// Whether the bytes begin with the JPEG start-of-image marker FF D8.
bool LooksLikeJpeg(const std::string& firstBytes);

/// Decodes a JPEG file into 24-bit colour; greyscale becomes colour. An error before decoding
/// starts (not a JPEG, a broken header, a picture too large) gives no picture; an error after
/// it started ends decoding early and keeps the full size with the rows decoded so far (the
/// rest black).
std::optional<Picture> DecodeJpegFile(const std::string& path);
