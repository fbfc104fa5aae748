// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <memory>

#include "search/search_backend.h"

/// How many videos a search asks for; a service that sends more is taken at its word only
/// that far.
inline constexpr std::size_t kVideosAsked = 100;

/// One search, whole: the back-end asked (or a failure without one), what it sent cut to what
/// was asked for, the ids it brought, then Korvana's own order and filters. Blocks until the
/// back-end answers or notices cancel: for work beside the window.
SearchOutcome RunSearchJob(const std::shared_ptr<const SearchBackend>& backend,
                           SearchRequest request, const std::atomic<bool>& cancel);
