// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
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

/// A search.py child with what goes with it: its error output in a file of its own in the
/// Workspace, and the private copy of the cookies; both are removed when it goes, after the
/// child has been ended.
class SearchScript final {
public:
    SearchScript() = default;
    ~SearchScript();
    SearchScript(const SearchScript&) = delete;
    SearchScript& operator=(const SearchScript&) = delete;

    /// Starts search.py (cookies as the settings keep them, then the arguments) in the
    /// Workspace, its payload checked first. Fails when it could not be started, and why.
    SearchError Start(const std::string& python, const std::string& cookieSetting,
                      const std::vector<std::string>& arguments, const SearchRequest& request,
                      bool keepInput = false);
    platform::ChildProcess& Child() { return m_child; }
    const platform::ChildProcess& Child() const { return m_child; }
    /// After its output has ended or its reading was stopped by watch: ends the child and
    /// says why it failed, if it did (nothing for a search that ended well by itself).
    SearchError Finish(const platform::ReadWatch& watch, const std::atomic<bool>& cancel,
                       bool tooLarge);

private:
    platform::ChildProcess m_child;
    std::string m_errorFile;
    std::string m_cookiesCopy;
};

/// Runs search.py (cookies as the settings keep them, then the arguments) in the Workspace
/// with the search's limits: its standard output in output, and why it failed, if it did.
SearchError RunSearchScript(const std::string& python, const std::string& cookieSetting,
                            const std::vector<std::string>& arguments, const SearchRequest& request,
                            const std::atomic<bool>& cancel, std::string& output);

/// The videos of search.py's output, in order. A line that is no JSON object, or lacks an id
/// or a web address, is skipped; what the search does not know (a date, often the rating)
/// stays empty, and a date guessed from a video's age is marked so.
std::vector<VideoRecord> ParseSearchLines(std::string_view output);
