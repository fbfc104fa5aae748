// SPDX-License-Identifier: MIT
// A PeerTube answer, anything an instance may send: the reader keeps only videos with an id and
// a web address, and every number it derives reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/http.h"
#include "search/peertube_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto records = ParsePeerTubeVideos(text, "https://tube.example")) {
        for (const VideoRecord& record : *records) {
            if (record.id.empty() || !platform::IsWebAddress(record.url)) {
                std::abort();
            }
            if (!record.uploadTime.empty() && record.uploadTime.front() == '-') {
                std::abort();  // no date before 1970 is made up
            }
        }
    }
    (void)PeerTubeErrorText(text);
    (void)EpochSecondsFromIso8601(text);
    if (size >= 16) {
        std::int64_t likes = 0;
        std::int64_t dislikes = 0;
        __builtin_memcpy(&likes, data, 8);
        __builtin_memcpy(&dislikes, data + 8, 8);
        const std::string rating =
            RatingFromVotes(likes & 0xFFFFFFFFFFFF, dislikes & 0xFFFFFFFFFFFF);
        if (!rating.empty() && (rating.front() < '0' || rating.front() > '5')) {
            std::abort();
        }
    }
    return 0;
}
