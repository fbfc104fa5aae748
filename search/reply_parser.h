// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/record_store.h"

/// The videos of a search reply, in document order. The root's first child is the list; the
/// list's first child is passed over and every later child is a video; a video's children
/// named id, title, length_seconds, rating_avg, upload_time, url and thumbnail_url give its
/// fields, each the element's own text (first occurrence wins, a missing one stays empty).
/// Comments, processing instructions and CDATA sections count as children; character data
/// does not. A document that breaks off counts as far as it was read.
std::vector<VideoRecord> ParseReplyDocument(std::string_view document);

/// The same for a file; a missing or unreadable file gives no videos.
std::vector<VideoRecord> ParseReplyFile(const std::string& path);

/// What a reply says of itself, apart from its videos.
struct ReplyStatus {
    bool isDocument = false;  ///< it has a root element at all
    bool failed = false;      ///< the root's status is not "ok", or it holds an error element
    std::string root;         ///< the root element's name
    std::string errorText;    ///< the service's own words: the error's description
    /// What a "total" element in the video list says match (the list's first child, which
    /// the rows pass over), or -1 when there is none.
    std::int64_t total = -1;
};

/// Reads the root element and any error element of a reply.
ReplyStatus InspectReply(std::string_view document);
