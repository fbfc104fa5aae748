// SPDX-License-Identifier: MIT
#include "search/search_backend.h"

#include <array>

#include "platform/settings.h"
#include "search/api2_backend.h"

namespace {

constexpr std::array kBackends = {
    SearchBackendEntry{"api2",
                       [](const Settings& s) -> std::unique_ptr<SearchBackend> {
                           return std::make_unique<Api2Backend>(s.apiHost, s.developerKey);
                       }},
};

}  // namespace

std::span<const SearchBackendEntry> SearchBackends()
{
    return kBackends;
}

std::unique_ptr<SearchBackend> MakeSearchBackend(std::string_view name, const Settings& settings)
{
    for (const SearchBackendEntry& entry : kBackends) {
        if (entry.name == name) {
            return entry.make(settings);
        }
    }
    return nullptr;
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
    }
    return {};
}
