// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/record_store.h"

/// The order a search asks for. Relevance is the source's own.
enum class SearchOrder { Relevance, Newest, MostViewed, MostLiked, Shortest, Longest, Title };
/// Short (under 4 minutes, or the source's own short), medium (from there to 20 minutes), over
/// 20 minutes.
enum class DurationFilter { Any, Short, Medium, Long };
enum class PublishedFilter { Any, Today, ThisWeek, ThisMonth, ThisYear };

inline constexpr int kSearchOrders = 7;
inline constexpr int kDurationFilters = 4;
inline constexpr int kPublishedFilters = 5;
/// Where short videos end and medium ones begin, in seconds, where a source has no end of its
/// own: 4 minutes.
inline constexpr std::int64_t kUsualShortUpTo = 240;

/// The order and the filters the next search goes with.
struct SearchFilters {
    SearchOrder order = SearchOrder::Relevance;
    DurationFilter duration = DurationFilter::Any;
    PublishedFilter published = PublishedFilter::Any;
    bool operator==(const SearchFilters&) const = default;
    /// Whether anything other than the source's own order and everything is asked for.
    bool Chosen() const { return !(*this == SearchFilters{}); }
};

/// The words korvana.conf keeps for each choice ("newest", "long", "week"), in the order of
/// the enumerations, and back; an unknown word gives nothing.
std::string_view WordOf(SearchOrder order);
std::string_view WordOf(DurationFilter duration);
std::string_view WordOf(PublishedFilter published);
std::optional<SearchOrder> ParseOrder(std::string_view word);
std::optional<DurationFilter> ParseDuration(std::string_view word);
std::optional<PublishedFilter> ParsePublished(std::string_view word);
/// The filters kept in the settings' words; an unknown or empty word keeps its default.
SearchFilters FiltersFromWords(std::string_view order, std::string_view duration,
                               std::string_view published);

/// What a source does itself of an order and filters; Korvana does the rest to the videos it
/// receives. A source that orders by relevance only and filters nothing declares nothing.
struct SearchAbilities {
    std::array<bool, kSearchOrders> orders{true};  ///< by SearchOrder; relevance always
    bool duration = false;
    bool published = false;
    /// Whether its videos say when they were published and how they were rated: without, no
    /// order by them can be made of its pages.
    bool dated = true;
    bool rated = true;
    /// Where its own short videos end and the medium ones begin, in seconds.
    std::int64_t shortUpTo = kUsualShortUpTo;
    bool CanOrder(SearchOrder order) const { return orders[static_cast<std::size_t>(order)]; }
};

/// Whether the order is one to offer for the source: one it orders by itself, or one Korvana
/// can make of what its videos say (most viewed keeps the source's order where it cannot).
bool Offers(const SearchAbilities& source, SearchOrder order);
/// The order a search goes with for the source: the one chosen where offered, else relevance.
SearchOrder OrderFor(const SearchAbilities& source, SearchOrder chosen);

/// The shortest and longest playing time in seconds that a duration filter lets through, both
/// included; -1 for no bound.
struct DurationBounds {
    std::int64_t min = -1;
    std::int64_t max = -1;
};
DurationBounds BoundsOf(DurationFilter duration, std::int64_t shortUpTo = kUsualShortUpTo);

/// The earliest publication time (seconds since 1970) a published filter lets through at now:
/// a day, a week, 30 days or 365 days back; nothing for Any.
std::optional<std::int64_t> PublishedSince(PublishedFilter published, std::int64_t now);

/// Whether a received video passes the filters the source left to Korvana. A video that does
/// not say what a chosen filter asks about (no length, no date) cannot be shown to pass. A
/// video dated more than a day after now passes no date filter, also one the source applied.
bool PassesOnClient(const RecordView& record, const SearchFilters& filters,
                    const SearchAbilities& source, std::int64_t now);

/// Applies to the videos of one reply what the source left undone: drops those that fail a
/// filter, then puts the rest in the chosen order (stable: equal ones keep the source's order;
/// a video without the value goes last). Most viewed is left in the source's order, since no
/// source that cannot order by views tells them.
void ApplyOnClient(std::vector<VideoRecord>& records, const SearchFilters& filters,
                   const SearchAbilities& source, std::int64_t now);

/// Seconds since 1970 as ISO 8601 in UTC ("2026-12-14T22:26:06Z").
std::string Iso8601FromEpoch(std::int64_t seconds);

/// "1,860" or, in German, "1.860".
std::string CountText(std::uint64_t count, bool german);
