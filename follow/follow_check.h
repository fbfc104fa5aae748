// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "follow/follow_store.h"
#include "search/search_backend.h"

/// What one check of a follow found.
struct CheckResult {
    /// The videos it had not seen, in the order its source listed them, that pass its title
    /// filter.
    std::vector<VideoRecord> fresh;
    /// Every id the check saw that the follow had not, the filtered-away ones too: none of
    /// them is new again.
    std::vector<std::string> newlySeen;
    SearchError error;  ///< why the check failed; its follow keeps what it had
    bool full = false;  ///< it went through every page the source has
    int pages = 0;
};

/// The most pages a check asks for; a full check goes further.
inline constexpr int kMostCheckPages = 5;
inline constexpr int kMostFullCheckPages = 50;

/// The search a check of the follow asks its source for, from start on: its words and
/// filters, newest first where the source can order so; a search (not a listed link) of a
/// source that filters by date is held to the window since the last check, unless the check
/// is full or the follow's own window is narrower.
SearchRequest CheckRequest(const Follow& follow, const SearchAbilities& abilities, bool full,
                           std::int64_t now);

/// Checks the follow at its source: page after page until kSeenInARow seen in a row, the
/// source's last page, or the page bound. Runs on any thread; polls cancel.
CheckResult CheckFollow(const Follow& follow, const SearchBackend& backend,
                        const SearchRequest& base, std::int64_t now,
                        const std::atomic<bool>& cancel);

/// The follow once the check has ended: what it saw is seen, its new videos added to those
/// not yet looked at, its last check (and full check) now; a failed check changes nothing
/// but the reason it keeps.
Follow AfterCheck(Follow follow, const CheckResult& result, std::int64_t now);
