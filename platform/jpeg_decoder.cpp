// SPDX-License-Identifier: MIT
#include "platform/jpeg_decoder.h"

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <memory>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool refused = false;  ///< the picture is refused whole, not shown in part
};

/// Watches the decoding: a progressive picture of thousands of (empty) scans would keep the
/// preview busy for minutes, and no real thumbnail has more than a dozen.
struct Monitor {
    jpeg_progress_mgr base;
    std::chrono::steady_clock::time_point deadline;
};

void OnProgress(j_common_ptr common)
{
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* monitor = reinterpret_cast<Monitor*>(common->progress);
    if (info->input_scan_number > kMaxJpegScans ||
        std::chrono::steady_clock::now() > monitor->deadline) {
        auto* errors = reinterpret_cast<ErrorManager*>(common->err);
        errors->refused = true;
        std::longjmp(errors->jump, 1);
    }
}

[[noreturn]] void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void OnMessage(j_common_ptr /*info*/) {}  // libjpeg's warnings are not Korvana's to print

}  // namespace

bool LooksLikeJpeg(const std::string& firstBytes)
{
    return firstBytes.size() >= 2 && static_cast<unsigned char>(firstBytes[0]) == 0xFF &&
           static_cast<unsigned char>(firstBytes[1]) == 0xD8;
}

int JpegScaleDenominator(int width, int height, int maxWidth, int maxHeight)
{
    for (const int denominator : {1, 2, 4, 8}) {
        // libjpeg rounds a scaled size up.
        const int w = (width + denominator - 1) / denominator;
        const int h = (height + denominator - 1) / denominator;
        if ((maxWidth <= 0 || w <= maxWidth) && (maxHeight <= 0 || h <= maxHeight)) {
            return denominator;
        }
    }
    return 0;
}

std::optional<Picture> DecodeJpegFile(const std::string& path, int maxWidth, int maxHeight)
{
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
    if (!file) {
        return std::nullopt;
    }
    char magic[2] = {};
    if (std::fread(magic, 1, 2, file.get()) != 2 || !LooksLikeJpeg(std::string(magic, 2))) {
        return std::nullopt;
    }
    std::rewind(file.get());

    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = &OnError;
    errors.base.output_message = &OnMessage;

    // Everything setjmp may return to lives outside this frame's locals that change after it.
    auto picture = std::make_unique<Picture>();
    volatile bool started = false;
    Monitor monitor{};
    monitor.base.progress_monitor = &OnProgress;
    monitor.deadline = std::chrono::steady_clock::now() + kMaxJpegDecodeTime;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        if (started && !errors.refused) {
            return std::move(*picture);
        }
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    info.progress = &monitor.base;
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    const int denominator =
        JpegScaleDenominator(static_cast<int>(info.image_width),
                             static_cast<int>(info.image_height), maxWidth, maxHeight);
    if (static_cast<std::uint64_t>(info.image_width) * info.image_height > kMaxPicturePixels ||
        denominator == 0) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned int>(denominator);
    info.out_color_space = JCS_RGB;  // greyscale and YCbCr alike come out as RGB
    jpeg_start_decompress(&info);
    picture->width = static_cast<int>(info.output_width);
    picture->height = static_cast<int>(info.output_height);
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
    picture->rgb.assign(stride * info.output_height, '\0');
    started = true;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(picture->rgb.data() + stride * info.output_scanline);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return std::move(*picture);
}
