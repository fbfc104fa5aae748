// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// The most addresses taken at once, and the longest one.
inline constexpr std::size_t kMostLinks = 100;
inline constexpr std::size_t kLongestLink = 2000;

/// Why the addresses given were not taken.
enum class LinkRefusal {
    None,
    Empty,    ///< no address at all
    NotWeb,   ///< a word that is no http or https address with a host
    TooLong,  ///< an address longer than kLongestLink
    TooMany,  ///< more than kMostLinks
};

struct LinksRead {
    std::vector<std::string> addresses;  ///< in the order given, each once
    LinkRefusal refusal = LinkRefusal::None;
    std::string refused;  ///< the word that was refused, cut to 80 characters
};

/// The addresses of a text (blanks or line breaks between them): all of them, or a refusal
/// and nothing. A "korvana:" in front of an address (the address scheme a browser hands over)
/// is dropped.
LinksRead LinksIn(std::string_view text);

/// Whether text holds addresses and nothing else: any source but the tag search takes such a
/// text as links.
bool OnlyLinks(std::string_view text);

/// What an address points at, as far as its shape tells.
enum class LinkKind {
    Other,             ///< for yt-dlp to read
    PeerTubeVideo,     ///< /w/ID, /videos/watch/UUID
    PeerTubePlaylist,  ///< /w/p/ID, /videos/watch/playlist/UUID
    PeerTubeChannel,   ///< /c/NAME, /video-channels/NAME
    PeerTubeAccount,   ///< /a/NAME, /accounts/NAME
};

struct Link {
    LinkKind kind = LinkKind::Other;
    /// Where the API is asked: "https://host[:port]" of the address, or of a remote handle's
    /// own host ("name@other.host" is asked at other.host).
    std::string host;
    std::string id;  ///< the video's or playlist's id, or the channel's or account's handle
    std::string address;
    bool operator==(const Link&) const = default;
};

/// The kind, host and id of an address by PeerTube's address shapes; Other for every other
/// shape, or an id that is none of PeerTube's (a short id or UUID for videos and playlists, a
/// handle of letters, digits, '_', '-' and '.' for channels and accounts).
Link LinkOf(const std::string& address);

/// The video id of a YouTube video's address (watch?v=ID, youtu.be/ID, /shorts/ID, /embed/ID,
/// /live/ID on youtube.com, www., m. and music.), or empty for any other address.
std::string YouTubeVideoId(const std::string& address);

/// The API address that lists a link's videos, 100 from start on: the one video's record,
/// or the pages of a channel, account or playlist.
std::string PeerTubeListAddress(const Link& link, std::size_t start);
