// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "search/search_backend.h"

/// YouTube through yt-dlp's search: the payload search.py, run by the downloader's
/// interpreter in the Workspace, prints one JSON line a video.
class YouTubeBackend final : public SearchBackend {
public:
    YouTubeBackend(std::string python, std::string cookies);
    std::string Name() const override { return "youtube"; }
    /// YouTube's own filters: newest, most viewed and best rated first; length; upload date.
    SearchAbilities Abilities() const override;
    SearchOutcome Search(const SearchRequest& request,
                         const std::atomic<bool>& cancel) const override;

private:
    std::string m_python;
    std::string m_cookies;
};

/// YouTube's filter code (the results page's "sp") for the order and filters it applies
/// itself, always with "videos only"; empty when nothing is chosen, so that the plain search
/// serves.
std::string YouTubeFilterCode(const SearchFilters& filters);

/// Runs search.py (cookies as the settings keep them, then the arguments) in the Workspace
/// with the search's limits: its standard output in output, and why it failed, if it did.
SearchError RunSearchScript(const std::string& python, const std::string& cookieSetting,
                            const std::vector<std::string>& arguments, const SearchRequest& request,
                            const std::atomic<bool>& cancel, std::string& output);

/// The videos of search.py's output, in order. A line that is no JSON object, or lacks an id
/// or a web address, is skipped; what the search does not know (a date, often the rating)
/// stays empty.
std::vector<VideoRecord> ParseSearchLines(std::string_view output);
