// SPDX-License-Identifier: MIT
#include "search/search_backend.h"

#include <array>

#include "platform/http.h"
#include "platform/settings.h"
#include "search/api2_backend.h"
#include "search/links_backend.h"
#include "search/peertube_backend.h"
#include "search/youtube_backend.h"

namespace {

// Turns a source string into a search back-end, translates transport failures into search failures
// and log lines, and decides which sources and rows may name local addresses. A table pairs each
// source name with a captureless lambda, convertible to a plain function pointer, that builds the
// back-end from the settings; MakeSearchBackend looks the name up there. The locality checks work
// from strings and settings alone, so no back-end has to exist for them; the thumbnail check falls
// back on the source check for rows that do not come from a link.
constexpr std::array kBackends = {
    SearchBackendEntry{"api2",
                       [](const Settings& s, std::string_view) -> std::unique_ptr<SearchBackend> {
                           return std::make_unique<Api2Backend>(s.apiHost, s.developerKey);
                       }},
    SearchBackendEntry{
        "peertube",
        [](const Settings&, std::string_view base) -> std::unique_ptr<SearchBackend> {
            // The base is whatever followed the colon in the source, empty for a bare "peertube".
            // A refused one gives null, which callers of MakeSearchBackend see just as they see an
            // unknown name.
            if (!platform::IsWebAddress(std::string(base))) {
                return nullptr;
            }
            return std::make_unique<PeerTubeBackend>(std::string(base));
        }},
    SearchBackendEntry{"youtube",
                       [](const Settings& s, std::string_view) -> std::unique_ptr<SearchBackend> {
                           return std::make_unique<YouTubeBackend>(s.python, s.cookies);
                       }},
    SearchBackendEntry{"links",
                       [](const Settings& s, std::string_view) -> std::unique_ptr<SearchBackend> {
                           return std::make_unique<LinksBackend>(s.python, s.cookies);
                       }},
};

}  // namespace

std::span<const SearchBackendEntry> SearchBackends()
{
    // The table has static storage, so the span stays valid for the whole run.
    return kBackends;
}

std::unique_ptr<SearchBackend> MakeSearchBackend(std::string_view source, const Settings& settings)
{
    const std::size_t colon = source.find(':');
    const std::string_view name = source.substr(0, colon);
    // npos + 1 wraps round to 0, so without this test a source with no colon would be handed over
    // whole as its own argument.
    const std::string_view argument =
        colon == std::string_view::npos ? std::string_view() : source.substr(colon + 1);
    for (const SearchBackendEntry& entry : kBackends) {
        if (entry.name == name) {
            return entry.make(settings, argument);
        }
    }
    return nullptr;
}

SearchFailure SearchFailureOf(platform::HttpFailure failure)
{
    switch (failure) {
        case platform::HttpFailure::None:
            return SearchFailure::None;
        case platform::HttpFailure::HostNotFound:
            return SearchFailure::HostNotFound;
        case platform::HttpFailure::Refused:
            return SearchFailure::Refused;
        case platform::HttpFailure::TimedOut:
            return SearchFailure::TimedOut;
        case platform::HttpFailure::TooLarge:
            return SearchFailure::TooLarge;
        case platform::HttpFailure::Cancelled:
            return SearchFailure::Cancelled;
        // These two share the general failure returned after the switch.
        case platform::HttpFailure::NotWebAddress:
        case platform::HttpFailure::Broken:
            break;
    }
    return SearchFailure::Broken;
}

std::string DescribeSearchError(const SearchError& error)
{
    const std::string status = std::to_string(error.httpStatus);
    switch (error.failure) {
        case SearchFailure::None:
            return "no failure";
        case SearchFailure::Cancelled:
            return "cancelled";
        case SearchFailure::HostNotFound:
            return "host not found: " + error.host;
        case SearchFailure::Refused:
            return "connection refused by " + error.host;
        case SearchFailure::TimedOut:
            return "timed out waiting for " + error.host;
        case SearchFailure::TooLarge:
            return "reply too large: " + error.detail;
        case SearchFailure::Broken:
            return "transfer failed: " + error.detail;
        case SearchFailure::HttpStatus:
            return "HTTP status " + status;
        case SearchFailure::NotAResult:
            return "the reply is not a search result";
        case SearchFailure::ServiceError:
            return "the service refused: " + error.detail;
        case SearchFailure::NotLinks:
            return "not addresses to list: " + error.detail;
    }
    return {};
}

bool ThumbnailMayBeLocal(const RecordView& row, const Settings& settings)
{
    if (row.source.rfind("link:", 0) == 0) {
        const std::string page = platform::HostOf(std::string(row.url));
        // A local page vouches for its own host only: a thumbnail on another host is refused, even
        // if that host is local too.
        return platform::IsLocalHost(page) &&
               platform::HostOf(std::string(row.thumbnailUrl)) == page;
    }
    // A row that carries no source is judged by the one in the settings.
    return SourceIsLocal(row.source.empty() ? std::string_view(settings.source) : row.source,
                         settings);
}

bool SourceIsLocal(std::string_view source, const Settings& settings)
{
    if (source == "api2") {
        return platform::IsLocalHost(settings.apiHost);
    }
    constexpr std::string_view kPeerTube = "peertube:";
    // substr clamps the count, so a source shorter than the prefix merely compares unequal.
    if (source.substr(0, kPeerTube.size()) == kPeerTube) {
        return platform::IsLocalHost(
            platform::HostOf(std::string(source.substr(kPeerTube.size()))));
    }
    // Whatever matched neither test counts as not local, "youtube" and "links" among them.
    return false;
}
