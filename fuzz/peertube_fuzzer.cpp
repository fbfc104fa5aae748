// SPDX-License-Identifier: MIT
// A PeerTube answer, anything an instance may send: the reader keeps only videos with an id and
// a web address, and every number it derives reads back. Korvana's own order and filters keep
// only videos that pass, and the history read from the same bytes keeps its bounds. Links read
// the same answers as a channel's or playlist's pages, or one video's record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/http.h"
#include "search/peertube_reply.h"
#include "search/search_filters.h"
#include "search/search_history.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::int64_t total = 0;
    if (const auto records = ParsePeerTubeVideos(text, "https://tube.example", &total)) {
        if (total < -1) {
            std::abort();
        }
        const SearchFilters filters{
            static_cast<SearchOrder>(size % kSearchOrders),
            static_cast<DurationFilter>(size / kSearchOrders % kDurationFilters),
            static_cast<PublishedFilter>(size / kSearchOrders / kDurationFilters %
                                         kPublishedFilters)};
        std::vector<VideoRecord> kept = *records;
        ApplyOnClient(kept, filters, SearchAbilities{}, 1797249600);
        if (kept.size() > records->size()) {
            std::abort();
        }
        for (const VideoRecord& record : kept) {
            if (!PassesOnClient(ViewOf(record), filters, SearchAbilities{}, 1797249600)) {
                std::abort();
            }
        }
        for (const VideoRecord& record : *records) {
            if (record.id.empty() || !platform::IsWebAddress(record.url)) {
                std::abort();
            }
            if (!record.uploadTime.empty() && record.uploadTime.front() == '-') {
                std::abort();  // no date before 1970 is made up
            }
        }
    }
    // A channel's, an account's and a playlist's pages, and one video's record, as links list
    // them: the same rows, and a playlist's gone videos counted, never more than its elements.
    std::size_t gone = 0;
    if (const auto rows = ParsePeerTubePlaylist(text, "https://tube.example", &total, &gone)) {
        if (total < -1 || rows->size() + gone > text.size()) {
            std::abort();
        }
        for (const VideoRecord& record : *rows) {
            if (record.id.empty() || !platform::IsWebAddress(record.url)) {
                std::abort();
            }
        }
    }
    if (const auto one = ParsePeerTubeVideo(text, "https://tube.example")) {
        if (one->id.empty() || !platform::IsWebAddress(one->url)) {
            std::abort();
        }
    }
    const SearchHistory history = SearchHistory::FromText(text);
    if (history.Entries().size() > SearchHistory::kKept) {
        std::abort();
    }
    for (const std::string& words : history.Entries()) {
        if (words.empty() || words.find('\n') != std::string::npos) {
            std::abort();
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
