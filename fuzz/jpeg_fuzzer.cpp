// SPDX-License-Identifier: MIT
// A thumbnail, anything a service may send: the decoder returns a picture of the size it says
// or none, within its scan and time limits.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The decoder reads a file: one in memory, reached through its descriptor.
    static const int fd = memfd_create("thumbnail", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (const auto picture = DecodeJpegFile(path)) {
        if (picture->rgb.size() != static_cast<std::size_t>(picture->width) *
                                       static_cast<std::size_t>(picture->height) * 3) {
            std::abort();
        }
    }
    return 0;
}
