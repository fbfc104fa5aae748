// SPDX-License-Identifier: MIT
// A pasted, dropped or handed-over text, anything at all: what is taken is addresses alone,
// each a web address of its bounds, once, or a refusal that names the word; the shape of an
// address never sends its API request to another host than the one it names, nor off the
// API's path; a YouTube id is eleven characters that stay inside the addresses built of it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/http.h"
#include "search/links.h"

namespace {

bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void CheckLink(const std::string& address)
{
    const Link link = LinkOf(address);
    if (link.address != address) {
        std::abort();
    }
    if (link.kind == LinkKind::Other) {
        if (!link.host.empty() || !link.id.empty() || !PeerTubeListAddress(link, 0).empty()) {
            std::abort();
        }
    } else {
        // The origin alone: a scheme, an authority, nothing that starts a path.
        if (!platform::IsWebAddress(link.host) ||
            link.host.find_first_of("/?#", link.host.find("://") + 3) != std::string::npos ||
            link.id.empty()) {
            std::abort();
        }
        const std::string list = PeerTubeListAddress(link, 4200);
        const std::string rest = list.substr(std::min(list.size(), link.host.size()));
        if (list.rfind(link.host, 0) != 0 || rest.rfind("/api/v1/", 0) != 0 ||
            platform::HostOf(list) != platform::HostOf(link.host) ||
            rest.find_first_of("#@ \\") != std::string::npos ||
            rest.find("/../") != std::string::npos) {
            std::abort();
        }
    }
    const std::string id = YouTubeVideoId(address);
    if (!id.empty() && (id.size() != 11 || !std::all_of(id.begin(), id.end(), [](char c) {
                            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                   (c >= '0' && c <= '9') || c == '_' || c == '-';
                        }))) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const LinksRead read = LinksIn(text);
    if (read.refusal != LinkRefusal::None) {
        if (!read.addresses.empty() || read.refused.size() > 80 ||
            (read.refusal != LinkRefusal::Empty && read.refusal != LinkRefusal::TooMany &&
             read.refused.empty())) {
            std::abort();
        }
    } else if (read.addresses.empty() || read.addresses.size() > kMostLinks) {
        std::abort();
    }
    for (std::size_t i = 0; i < read.addresses.size(); ++i) {
        const std::string& address = read.addresses[i];
        if (address.size() > kLongestLink || !platform::IsWebAddress(address) ||
            platform::HostOf(address).empty() ||
            std::any_of(address.begin(), address.end(),
                        [](char c) { return Blank(c) || static_cast<unsigned char>(c) < 0x20; }) ||
            std::find(read.addresses.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      read.addresses.end(), address) != read.addresses.end()) {
            std::abort();
        }
        CheckLink(address);
    }
    return 0;
}
