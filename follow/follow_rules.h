// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "search/search_filters.h"

/// A check stops after this many videos in a row that it has seen, not at the first: a late
/// federated copy, an index's lag or a moved premiere puts an older video among newer ones.
inline constexpr std::size_t kSeenInARow = 12;
/// Every so often a follow is checked in full, whatever the rule above says.
inline constexpr std::int64_t kFullCheckSeconds = std::int64_t{30} * 24 * 3600;

/// What one page of a check brings: the ids not seen before, in the page's order, and
/// whether the check may stop (kSeenInARow seen in a row, counted across pages in run).
struct PageVerdict {
    std::vector<std::string> fresh;
    bool stop = false;
};
/// run is the count of seen videos in a row so far, carried from page to page. A page with
/// no videos stops the check.
PageVerdict JudgePage(const std::vector<std::string>& ids,
                      const std::unordered_set<std::string>& seen, std::size_t& run);

/// The narrowest of a source's date windows ("today", "this week", …) that still covers the
/// time since the last check: a source with no newest-first order (YouTube) is asked in it,
/// and what it lists is told apart from what was seen. Any for a first or a long-ago check.
PublishedFilter WindowSince(std::int64_t lastCheck, std::int64_t now);

/// Whether a check of this follow goes through every page its source has: its first check,
/// and one every kFullCheckSeconds.
bool FullCheckDue(std::int64_t lastFullCheck, std::int64_t now);

/// When the next check of the follows is due: hours after the last one (1 to 24, clamped),
/// moved by up to a tenth either way (jitter from 0 to 1), so that many Korvanas do not all
/// ask at once; at once when none was made.
std::int64_t NextCheckAt(std::int64_t lastCheck, int hours, double jitter);

/// Whether a title passes a follow's title filter: every plain word in it (any case), or, for
/// a regular expression, a match anywhere. An empty filter passes everything; a regular
/// expression that does not compile passes nothing (the dialog refuses it before).
bool TitlePasses(const std::string& title, const std::string& filter, bool regularExpression);
/// Whether a regular expression compiles, for the dialog that takes it.
bool IsValidPattern(const std::string& pattern);
