// SPDX-License-Identifier: MIT
#include "search/links.h"

#include <algorithm>
#include <cctype>

#include "platform/http.h"

namespace {

// Works on link text alone, without asking the network: it splits typed text into checked
// addresses, recognises PeerTube pages by the shape of their path, and picks the video id out of
// YouTube addresses. LinksIn comes first and yields either a list without repeats or a refusal.
// LinkOf takes one such address apart, and PeerTubeListAddress builds the API request from the
// Link it returns. IsShortId and IsHandle decide which ids and names may get into that request.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The words are views into text and hold only as long as it does. Blanks at the end give an empty
// last word, which is left out.
std::vector<std::string_view> Words(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsBlank(text[at])) {
            ++at;
        }
        std::size_t end = at;
        while (end < text.size() && !IsBlank(text[end])) {
            ++end;
        }
        if (end > at) {
            words.push_back(text.substr(at, end - at));
        }
        at = end;
    }
    return words;
}

std::string_view WithoutScheme(std::string_view word)
{
    constexpr std::string_view kOwn = "korvana:";
    // The prefix matches in either case, so "Korvana:" is taken off too. The size must be greater,
    // so a bare "korvana:" stays as it is instead of becoming an empty word.
    if (word.size() > kOwn.size() &&
        std::equal(kOwn.begin(), kOwn.end(), word.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        word.remove_prefix(kOwn.size());
        // A browser may hand over "korvana://https://…" as well.
        if (word.substr(0, 2) == "//" && word.find("://", 2) != std::string_view::npos) {
            word.remove_prefix(2);
        }
    }
    return word;
}

/// Whether the word is an http or https address with a host.
bool IsLinkWord(std::string_view word)
{
    const std::string address(word);
    if (!platform::IsWebAddress(address)) {
        return false;
    }
    const std::size_t hostStart = address.find("://");
    if (hostStart == std::string::npos) {
        return false;
    }
    const std::string host = platform::HostOf(address);
    // A host that begins with ":" is a port without a name. Words has split at blanks, but other
    // control characters can still be inside the word and are refused here; the unsigned cast lets
    // bytes above 0x7f through.
    return !host.empty() && host.front() != ':' &&
           std::none_of(address.begin(), address.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A refused word may be of any length, so at most its first 80 bytes are handed back.
std::string Cut(std::string_view word)
{
    return std::string(word.substr(0, 80));
}

bool IsShortId(std::string_view id)
{
    // A UUID (36 characters with hyphens), or PeerTube's short form of one (22 letters and
    // digits, base 58).
    if (id.size() == 36) {
        for (std::size_t i = 0; i < id.size(); ++i) {
            // The hyphens part the 36 characters into groups of 8, 4, 4, 4 and 12; every other
            // place must be a hexadecimal digit.
            const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
            if (hyphen ? id[i] != '-' : std::isxdigit(static_cast<unsigned char>(id[i])) == 0) {
                return false;
            }
        }
        return true;
    }
    return id.size() >= 16 && id.size() <= 24 && std::all_of(id.begin(), id.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0;
           });
}

// Accepts "name" or "name@host". An "@" with nothing after it is refused, and so is a second "@",
// since the host's characters do not include it.
bool IsHandle(std::string_view handle)
{
    const std::size_t at = handle.find('@');
    const std::string_view name = handle.substr(0, at);
    const auto nameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
    };
    // "." and ".." are steps of the API's path the handle goes into, no names.
    if (name.empty() || name.size() > 100 || !std::all_of(name.begin(), name.end(), nameChar) ||
        name.find_first_not_of('.') == std::string_view::npos) {
        return false;
    }
    if (at == std::string_view::npos) {
        return true;
    }
    const std::string_view host = handle.substr(at + 1);
    return !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == ':';
    });
}

}  // namespace

LinksRead LinksIn(std::string_view text)
{
    LinksRead read;
    const std::vector<std::string_view> words = Words(text);
    if (words.empty()) {
        read.refusal = LinkRefusal::Empty;
        return read;
    }
    // Counted before repeats are dropped, so the same link given too many times is refused as
    // well.
    if (words.size() > kMostLinks) {
        read.refusal = LinkRefusal::TooMany;
        return read;
    }
    for (const std::string_view given : words) {
        const std::string_view word = WithoutScheme(given);
        // The length is measured without the "korvana:" prefix, and a word of exactly kLongestLink
        // still passes.
        if (word.size() > kLongestLink) {
            read.refusal = LinkRefusal::TooLong;
            read.refused = Cut(word);
        } else if (!IsLinkWord(word)) {
            read.refusal = LinkRefusal::NotWeb;
            read.refused = Cut(word);
        }
        if (read.refusal != LinkRefusal::None) {
            // One bad word refuses the whole text: the good addresses before it are dropped, so a
            // caller never gets part of a list.
            read.addresses.clear();
            return read;
        }
        // Repeats are found by exact comparison and the first one keeps its place; two spellings
        // that differ by a final slash both stay.
        if (std::find(read.addresses.begin(), read.addresses.end(), word) == read.addresses.end()) {
            read.addresses.emplace_back(word);
        }
    }
    return read;
}

bool OnlyLinks(std::string_view text)
{
    // Empty text counts as a refusal, so it gives false here.
    return LinksIn(text).refusal == LinkRefusal::None;
}

// The kind is judged by the path alone, so any site with a path such as "/c/name" comes out as a
// PeerTube channel. A link that fits no shape carries just its address.
Link LinkOf(const std::string& address)
{
    Link link;
    link.address = address;
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos) {
        return link;
    }
    const std::size_t pathStart = address.find_first_of("/?#", scheme + 3);
    const std::string origin = address.substr(0, pathStart);
    std::string path = pathStart == std::string::npos ? std::string() : address.substr(pathStart);
    // Query and fragment go first, then the slashes at the end: "/w/ID/?start=5" becomes "/w/ID",
    // and the id is compared without extras.
    path = path.substr(0, path.find_first_of("?#"));
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    struct Shape {
        std::string_view prefix;
        LinkKind kind;
    };
    // Longer prefixes first: "/w/p/" before "/w/".
    static constexpr Shape kShapes[] = {
        {"/videos/watch/playlist/", LinkKind::PeerTubePlaylist},
        {"/video-playlists/", LinkKind::PeerTubePlaylist},
        {"/w/p/", LinkKind::PeerTubePlaylist},
        {"/videos/watch/", LinkKind::PeerTubeVideo},
        {"/w/", LinkKind::PeerTubeVideo},
        {"/video-channels/", LinkKind::PeerTubeChannel},
        {"/c/", LinkKind::PeerTubeChannel},
        {"/accounts/", LinkKind::PeerTubeAccount},
        {"/a/", LinkKind::PeerTubeAccount},
    };
    for (const Shape& shape : kShapes) {
        if (path.rfind(shape.prefix, 0) != 0) {
            continue;
        }
        std::string id = path.substr(shape.prefix.size());
        const bool handle =
            shape.kind == LinkKind::PeerTubeChannel || shape.kind == LinkKind::PeerTubeAccount;
        if (handle) {
            // "/c/name/videos", "/a/name/video-channels": the tab is not the handle.
            id = id.substr(0, id.find('/'));
        }
        // The first prefix that matches decides: when its id does not fit, the link stays a plain
        // one and no later shape is tried.
        if (handle ? !IsHandle(id) : (!IsShortId(id) || id.find('/') != std::string::npos)) {
            return link;
        }
        link.kind = shape.kind;
        link.id = id;
        link.host = origin;
        if (const std::size_t at = id.find('@'); handle && at != std::string::npos) {
            // A remote handle is asked at its own host: the address's host holds only its
            // federated copy.
            link.host = address.substr(0, scheme + 3) + id.substr(at + 1);
            link.id = id.substr(0, at);
        }
        return link;
    }
    return link;
}

// start counts videos from 0, so the second page of 100 starts at 100. A single video has no pages
// and ignores it, and a kind other than PeerTube's gives an empty string.
std::string PeerTubeListAddress(const Link& link, std::size_t start)
{
    const std::string page =
        "/videos?start=" + std::to_string(start) + "&count=100&sort=-publishedAt";
    switch (link.kind) {
        case LinkKind::PeerTubeVideo:
            // Put in unencoded: LinkOf lets only letters, digits and hyphens into a video or
            // playlist id.
            return link.host + "/api/v1/videos/" + link.id;
        case LinkKind::PeerTubePlaylist:
            return link.host + "/api/v1/video-playlists/" + link.id +
                   "/videos?start=" + std::to_string(start) + "&count=100";
        case LinkKind::PeerTubeChannel:
            return link.host + "/api/v1/video-channels/" + platform::PercentEncode(link.id) + page;
        case LinkKind::PeerTubeAccount:
            return link.host + "/api/v1/accounts/" + platform::PercentEncode(link.id) + page;
        case LinkKind::Other:
            break;
    }
    return {};
}

std::string YouTubeVideoId(const std::string& address)
{
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos) {
        return {};
    }
    const std::size_t pathStart = address.find_first_of("/?#", scheme + 3);
    // Without a path, pathStart is npos and the count comes out huge; substr then stops at the end
    // of the address. A port stays part of the host, so such an address matches none of the names
    // below.
    std::string host = address.substr(scheme + 3, pathStart - scheme - 3);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The "/" for a missing path keeps rest from being empty, so the substr(1) below stays in
    // range. Unlike the host, it keeps its case, because ids tell capitals from small letters.
    const std::string rest = pathStart == std::string::npos ? "/" : address.substr(pathStart);
    const auto isId = [](std::string_view id) {
        return id.size() == 11 && std::all_of(id.begin(), id.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
               });
    };
    const auto idAt = [&isId](std::string_view text) {
        // The id ends at the next separator: from "ID?t=5" only "ID" is tested, and it must have
        // exactly 11 characters.
        const std::string_view id = text.substr(0, text.find_first_of("/?&#"));
        return isId(id) ? std::string(id) : std::string();
    };
    if (host == "youtu.be") {
        return idAt(std::string_view(rest).substr(1));
    }
    static constexpr std::string_view kHosts[] = {"youtube.com", "www.youtube.com", "m.youtube.com",
                                                  "music.youtube.com"};
    if (std::find(std::begin(kHosts), std::end(kHosts), host) == std::end(kHosts)) {
        return {};
    }
    if (rest.rfind("/watch?", 0) == 0) {
        const std::size_t v = rest.find("v=");
        const bool atStart = v != std::string::npos && (rest[v - 1] == '?' || rest[v - 1] == '&');
        return atStart ? idAt(std::string_view(rest).substr(v + 2)) : std::string();
    }
    // What follows the prefix is cut and tested by idAt, so "/shorts/ID?x=1" gives ID, while a
    // path with no valid id gives an empty string.
    for (const std::string_view prefix : {"/shorts/", "/embed/", "/live/"}) {
        if (rest.rfind(prefix, 0) == 0) {
            return idAt(std::string_view(rest).substr(prefix.size()));
        }
    }
    return {};
}
