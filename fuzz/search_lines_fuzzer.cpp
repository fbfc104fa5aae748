// SPDX-License-Identifier: MIT
// search.py's output, anything a broken or hostile interpreter may print: only lines with an id
// and a web address become videos, and a thumbnail is a web address or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/http.h"
#include "search/youtube_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    for (const VideoRecord& record : ParseSearchLines(output)) {
        if (record.id.empty() || !platform::IsWebAddress(record.url) ||
            (!record.thumbnailUrl.empty() && !platform::IsWebAddress(record.thumbnailUrl))) {
            std::abort();
        }
    }
    return 0;
}
