// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "search/search_backend.h"

/// The service's tag-search REST interface: one GET asking for 100 videos by tag, an XML reply
/// read through the 2048-byte buffer rules, written as "search.xml" into the Workspace and
/// parsed from there. The service orders and filters nothing: Korvana does all of it.
class Api2Backend final : public SearchBackend {
public:
    Api2Backend(std::string host, std::string developerKey);
    std::string Name() const override { return "api2"; }
    SearchOutcome Search(const SearchRequest& request,
                         const std::atomic<bool>& cancel) const override;

private:
    std::string m_host;
    std::string m_developerKey;
};

/// The tag-search request for the search words, asking for 100 videos. The words are
/// percent-encoded, so that "&" or "#" in them cannot change the request. The first page names
/// no page; a later one asks for it by number, where a service that pages takes it.
std::string SearchAddress(const std::string& host, const std::string& developerKey,
                          const std::string& words, int page = 1);

/// A search reply is never near this; a longer answer is not one.
inline constexpr std::size_t kMaxReplyBytes = 16u << 20;
/// The whole search, connection to last byte, ends by then.
inline constexpr long kSearchDeadlineSeconds = 60;
