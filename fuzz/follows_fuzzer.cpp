// SPDX-License-Identifier: MIT
// A list of follows from another tool, anything at all, read as OPML and as Takeout's CSV:
// what is taken is within the bounds of follows, each with a fresh id, a known source and
// for a link follow web addresses alone, never a local path or a file: address, nor a folder
// that steps back or into a hidden one; and the follows taken go out as OPML and come back
// the same, all of them already there when brought in again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "follow/follow_import.h"
#include "search/links.h"

namespace {

void CheckTaken(const FollowsImport& import)
{
    if (import.failure != ImportFailure::None && !import.follows.empty()) {
        std::abort();
    }
    if (import.follows.size() > kMostFollows) {
        std::abort();
    }
    std::unordered_set<std::string> ids;
    for (const Follow& follow : import.follows) {
        if (follow.id.empty() || !ids.insert(follow.id).second || follow.words.empty() ||
            follow.lastCheck != 0 || !follow.seen.empty()) {
            std::abort();
        }
        if (follow.source == "links" && LinksIn(follow.words).refusal != LinkRefusal::None) {
            std::abort();
        }
        if (follow.source != "links" && follow.source != "api2" && follow.source != "youtube" &&
            follow.source.rfind("peertube:http", 0) != 0) {
            std::abort();
        }
        if (!follow.folder.empty() && (follow.folder.find("/.") != std::string::npos ||
                                       follow.folder.find("\\.") != std::string::npos ||
                                       (follow.folder.front() != '/' && follow.folder[1] != ':'))) {
            std::abort();
        }
    }
}

/// Out as OPML and back: the same follows, and none of them new a second time.
void CheckRoundTrip(const FollowsImport& import)
{
    const std::string opml = FollowsToOpml(import.follows);
    const FollowsImport back = FollowsFromOpml(opml, {});
    if (back.failure != ImportFailure::None || back.follows != import.follows) {
        std::abort();
    }
    const FollowsImport again = FollowsFromOpml(opml, import.follows);
    if (!again.follows.empty() || again.alreadyFollowed != import.follows.size()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const FollowsImport opml = FollowsFromOpml(text, {});
    CheckTaken(opml);
    CheckRoundTrip(opml);
    const FollowsImport csv = FollowsFromTakeout(text, {});
    CheckTaken(csv);
    for (const Follow& follow : csv.follows) {
        if (follow.words.rfind("https://www.youtube.com/channel/UC", 0) != 0 ||
            follow.words.size() != 56) {
            std::abort();
        }
    }
    return 0;
}
