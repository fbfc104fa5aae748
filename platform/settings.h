// SPDX-License-Identifier: MIT
#pragma once

#include <string>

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

    /// KORVANA_API_HOST, KORVANA_DEVELOPER_KEY, KORVANA_PYTHON, KORVANA_ASSUME_ONLINE=1,
    /// KORVANA_SOURCE and the locale variables over base; an unset or empty variable keeps
    /// base's value.
    static Settings FromEnvironment(Settings base);
    static Settings FromEnvironment() { return FromEnvironment(Settings()); }
};
