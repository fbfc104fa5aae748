// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <functional>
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

/// A JavaScript runtime that yt-dlp solves YouTube's challenges with.
struct JsRuntime {
    std::string name;     ///< "deno", "node" or "bun"
    std::string version;  ///< as it says it: "2.1.4"
    std::string path;
    bool operator==(const JsRuntime&) const = default;
};

/// The runtime yt-dlp will use, as yt-dlp itself looks for it: for deno (2.0 or newer), node
/// (20 or newer) and bun (1.0.31 or newer), in that order, the first program of that name in
/// environmentFolder (may be empty) and then in pathList's folders ($PATH as the system
/// spells it); that one is taken when its version is new enough, else the next name is
/// looked for. isProgram says whether a path is a program to run; versionOutput what
/// "PROGRAM --version" printed (empty when it did not answer). None when no runtime serves.
std::optional<JsRuntime> FindJsRuntime(
    const std::string& pathList, const std::string& environmentFolder,
    const std::function<bool(const std::string&)>& isProgram,
    const std::function<std::string(const std::string&)>& versionOutput);

/// The folder that a virtual environment's interpreter lives in (its bin or Scripts folder),
/// where the downloader update puts deno; empty for an interpreter of no virtual environment.
std::string EnvironmentProgramFolder(const std::string& python);

/// FindJsRuntime on this machine, for yt-dlp run by python: its environment's folder and
/// $PATH, each program asked for its version within a few seconds.
std::optional<JsRuntime> JsRuntimeFor(const std::string& python);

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
