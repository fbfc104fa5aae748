// SPDX-License-Identifier: MIT
// The head of a downloaded file, anything at all: its boxes are walked without reading past
// them, a head that tells something names a picture or a sound (a file is deleted for naming
// sound alone), and the walk on disk never tells what the bytes themselves do not.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "download/media_tracks.h"

namespace {

std::string ScratchFile()
{
    std::string name = "/tmp/korvana-tracks-fuzz-XXXXXX";
    const int handle = mkstemp(name.data());
    if (handle < 0) {
        std::abort();
    }
    close(handle);
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = ScratchFile();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<MediaTracks> tracks = TracksIn(bytes);
    if (tracks && !tracks->video && !tracks->audio) {
        std::abort();  // "neither" is no answer: it would read as sound alone
    }
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::optional<MediaTracks> onDisk = TracksOfFile(path);
    if (onDisk && onDisk != tracks) {
        std::abort();
    }
    return 0;
}
