// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

/// What one run of Korvana is told by its surroundings, read once at start and handed on;
/// nothing deeper down asks the environment again.
struct Settings {
    std::string apiHost = "127.0.0.1:8408";  ///< host[:port] of the tag-search endpoint
    std::string developerKey = "KorvanaDemo";
    std::string python = "/usr/bin/python3";  ///< interpreter that runs the downloader
    bool assumeOnline = false;                ///< skip the no-connection question
    std::string localeName;                   ///< from LC_ALL, LC_MESSAGES or LANG
    /// Where searches go: "api2" (the tag search at apiHost), "peertube:BASE" or "youtube".
    std::string source = "api2";
    /// The cookies the downloader and the YouTube search send: "file:PATH" (a Netscape
    /// cookies file), "browser:NAME" (firefox, chromium or chrome), or empty for none.
    std::string cookies;
    /// Kept between runs only (no variable): the folder a download was saved in last, and the
    /// main window's inner size (0 for the default).
    std::string lastFolder;
    /// KORVANA_PIP_INDEX: the package index the downloader update asks (a mirror, or a test's
    /// index on loopback); empty for the Python Package Index.
    std::string packageIndex;
    int windowWidth = 0;
    int windowHeight = 0;

    /// KORVANA_API_HOST, KORVANA_DEVELOPER_KEY, KORVANA_PYTHON, KORVANA_ASSUME_ONLINE=1,
    /// KORVANA_SOURCE, KORVANA_COOKIES and the locale variables over base; an unset or empty
    /// variable keeps base's value.
    static Settings FromEnvironment(Settings base);
    static Settings FromEnvironment() { return FromEnvironment(Settings()); }
};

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
