// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

/// What Korvana knows of yt-dlp, in one place: the browsers whose cookies it reads, the
/// versions that matter, how cookies are handed to it, and how an interpreter is asked for
/// its version. The embedded scripts (download.py, search.py) keep the same figures; a test
/// holds them to these.

/// The browsers yt-dlp takes cookies from, as the settings name them.
inline constexpr std::array<const char*, 3> kCookieBrowsers = {"firefox", "chromium", "chrome"};

/// A yt-dlp version as year, month, day.
using YtDlpVersionParts = std::tuple<int, int, int>;
/// The oldest yt-dlp that still reads today's YouTube: from it on, yt-dlp solves YouTube's
/// challenges with a JavaScript runtime (JsRuntime below) and yt-dlp-ejs.
inline constexpr YtDlpVersionParts kOldestForYouTube{2025, 11, 12};
/// The oldest yt-dlp that keeps a cookie to the host it is meant for after a redirect
/// (CVE-2023-35934); an older one is handed no cookies.
inline constexpr YtDlpVersionParts kOldestTrustedWithCookies{2023, 7, 6};

/// "2023.03.04" (and "2023.03.04.1") as its parts; none for what is no version.
std::optional<YtDlpVersionParts> ParseYtDlpVersion(const std::string& version);

/// Whether that version is too old for today's YouTube (older than kOldestForYouTube, or
/// unknown).
bool TooOldForYouTube(const std::string& version);

/// The yt-dlp version an interpreter imports ("2023.03.04"), or empty when it has none or does
/// not answer within a few seconds.
std::string YtDlpVersion(const std::string& python);

/// The downloader's and search.py's options for a cookies setting: {"--cookies", PATH},
/// {"--cookies-from-browser", NAME}, or none for an empty or unknown setting.
std::vector<std::string> CookieArguments(const std::string& cookies);

/// The cookie options for one child working in scratchFolder. yt-dlp writes the cookies file
/// it is given back, rewritten: it gets a private copy there, and the user's file is only
/// read. The caller removes copy once the child has ended.
struct CookieOptions {
    std::vector<std::string> arguments;
    std::string copy;     ///< the private copy, when one was made
    std::string problem;  ///< why the cookies file could not be used, or empty
};
CookieOptions PrepareCookies(const std::string& cookies, const std::string& scratchFolder);

/// Whether the browser's cookie store is where it keeps it for the user at home (Firefox's
/// cookies.sqlite in a profile, Chromium's or Chrome's Cookies in a profile; the snap and
/// flatpak homes count too). yt-dlp reads those places.
bool BrowserCookiesPresent(const std::string& browser, const std::string& home);
