// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/workspace.h"
#include "search/record_store.h"
#include "search/search_filters.h"

struct Settings;
namespace platform {
enum class HttpFailure;
}

/// Why a search brought no usable answer.
enum class SearchFailure {
    None,
    Cancelled,
    HostNotFound,
    Refused,
    TimedOut,
    TooLarge,
    Broken,        ///< the connection broke, or the request could not be made
    HttpStatus,    ///< the service answered with a status other than 2xx
    NotAResult,    ///< the answer is not the document a search returns
    ServiceError,  ///< the service said it failed, in its own words
    /// The words were to be addresses and are not: detail names the word refused, httpStatus
    /// holds the LinkRefusal.
    NotLinks,
};

struct SearchError {
    SearchFailure failure = SearchFailure::None;
    std::string host;      ///< whom the search asked
    long httpStatus = 0;   ///< the answer's status, 0 when none came
    std::string detail;    ///< the service's own text, or the transport's reason
    long retryAfter = -1;  ///< the seconds the service asked to wait (Retry-After), -1 for none
    bool Failed() const { return failure != SearchFailure::None; }
};

/// What a search brings back: the videos in the order received, and why it failed, if it did.
/// A failed search may still carry videos (what arrived before a break).
struct SearchOutcome {
    std::vector<VideoRecord> records;
    SearchError error;
    std::string replyText;  ///< the reply as read, where the back-end has one
    /// How many videos the source says match, or -1 when it does not say.
    std::int64_t total = -1;
    /// How many videos this page brought, before Korvana's own filters took any away, and
    /// their ids.
    std::size_t received = 0;
    std::vector<std::string> receivedIds;
    /// Whether the source may have more after this page.
    bool more = false;
    /// Elements of a listed playlist whose video is gone (deleted, private).
    std::size_t gone = 0;
    /// A playlist the listed address names beside its video, to be offered.
    std::string playlist = {};
};

struct SearchRequest {
    std::string words;
    /// The Workspace (ending with '/'), where a back-end may keep scratch files while it runs.
    std::string scratchFolder;
    /// Checks that a script of Korvana's is whole in the Workspace before a back-end runs it.
    PayloadCheck payload = {};
    SearchFilters filters = {};
    /// How many videos the pages before this one brought: the first search starts at 0, and
    /// "more results" goes on from there.
    std::size_t start = 0;
    /// The number of this page, 1 for the first.
    int page = 1;
    /// Seconds since 1970 when the search was asked for, for "published since".
    std::int64_t now = 0;
    /// The words are addresses to list as links, whatever the source.
    bool links = false;
};

/// One video service's search. Search may run on any thread; it polls cancel and returns
/// soon after it is set.
class SearchBackend {
public:
    virtual ~SearchBackend() = default;
    /// The source's name as the settings spell it.
    virtual std::string Name() const = 0;
    /// What the source orders and filters itself; Korvana applies the rest to what it sends.
    virtual SearchAbilities Abilities() const { return {}; }
    virtual SearchOutcome Search(const SearchRequest& request,
                                 const std::atomic<bool>& cancel) const = 0;
};

/// The search failure a failed fetch is.
SearchFailure SearchFailureOf(platform::HttpFailure failure);

/// A line for the diagnostic log: what failed and why, in English.
std::string DescribeSearchError(const SearchError& error);

struct SearchBackendEntry {
    std::string_view name;
    /// argument: what follows "name:" in the source ("https://framatube.org"), or empty.
    std::unique_ptr<SearchBackend> (*make)(const Settings& settings, std::string_view argument);
};

/// Every back-end Korvana knows, one line each.
std::span<const SearchBackendEntry> SearchBackends();

/// The back-end for a source ("api2", "peertube:https://framatube.org") set up from the
/// settings, or nullptr for an unknown source or one that lacks what it needs.
std::unique_ptr<SearchBackend> MakeSearchBackend(std::string_view source, const Settings& settings);

/// Whether a source is itself on this machine or a private network (the tag search at a
/// loopback host, a PeerTube instance at home). Only such a source may name addresses there
/// (thumbnails, redirects): what a source out there names is fetched from out there only.
bool SourceIsLocal(std::string_view source, const Settings& settings);

/// Whether a row's thumbnail may be fetched from this machine or a private network: its own
/// source is there (a row of a listed link has its own), or, for a page a link listed through
/// yt-dlp, the page is there and the picture on its very host.
bool ThumbnailMayBeLocal(const RecordView& row, const Settings& settings);
