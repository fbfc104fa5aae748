// SPDX-License-Identifier: MIT
#pragma once

#include <string>

struct App;

/// Where searches go: the tag-search endpoint's host[:port] and the developer key sent with
/// every search. KORVANA_API_HOST and KORVANA_DEVELOPER_KEY override the local demo service.
struct SearchSettings {
    std::string host;
    std::string developerKey;
};

inline constexpr const char* kDefaultApiHost = "127.0.0.1:8408";
inline constexpr const char* kDefaultDeveloperKey = "KorvanaDemo";

SearchSettings SearchSettingsFromEnvironment();

/// The tag-search request for the search words, asking for 100 videos. The words are
/// percent-encoded, so that "&" or "#" in them cannot change the request.
std::string SearchAddress(const SearchSettings& settings, const std::string& words);

/// The whole body of an HTTP GET as text, each read cut at its first zero byte; empty when
/// nothing could be read. The HTTP status is not looked at.
std::string FetchText(const std::string& address);

/// The search command: sends SearchField's words as a tag search and lists new videos.
void RunSearch(App& app);
