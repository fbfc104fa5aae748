// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/record_store.h"

#include "search/search_filters.h"

/// The search request of a PeerTube instance (or of SepiaSearch, which answers the same API)
/// at base ("https://framatube.org", no trailing slash needed): the words as a percent-encoded
/// text search, 100 videos from start on, with the order and filters chosen (a publication
/// filter counts back from now, seconds since 1970).
std::string PeerTubeSearchAddress(std::string_view base, const std::string& words,
                                  const SearchFilters& filters = {}, std::size_t start = 0,
                                  std::int64_t now = 0);

/// The videos of a search answer ({"total": N, "data": [Video…]}) as records, in order, or
/// nothing when the text is not such an answer. Fields that are missing or of the wrong kind
/// stay empty; a thumbnail path is joined to base. total, when given, receives the answer's
/// "total", or -1 when it has none.
std::optional<std::vector<VideoRecord>> ParsePeerTubeVideos(std::string_view json,
                                                            std::string_view base,
                                                            std::int64_t* total = nullptr);

/// One video's record (GET /api/v1/videos/{id}) as a record, or nothing for any other text.
std::optional<VideoRecord> ParsePeerTubeVideo(std::string_view json, std::string_view base);

/// The videos of a playlist's page ({"total": N, "data": [{"video": Video or null}…]}), in
/// order; an element whose video is gone (deleted, private) is left out and counted in gone.
std::optional<std::vector<VideoRecord>> ParsePeerTubePlaylist(std::string_view json,
                                                              std::string_view base,
                                                              std::int64_t* total = nullptr,
                                                              std::size_t* gone = nullptr);

/// The service's own words in an error answer (RFC 7807: "detail", else "title", else
/// "error"), or empty.
std::string PeerTubeErrorText(std::string_view json);

/// Votes as a rating on the 0–5 scale of the tag search ("4.5", "5", "3.33"); empty when
/// nobody voted.
std::string RatingFromVotes(std::int64_t likes, std::int64_t dislikes);

/// An ISO 8601 date and time ("2018-05-16T13:21:31.487Z", "+02:00" offsets too) as seconds
/// since 1970-01-01 UTC in decimal, or empty when it is not one.
std::string EpochSecondsFromIso8601(std::string_view text);
