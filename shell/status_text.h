// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "download/plain_failure.h"
#include "search/search_backend.h"
#include "search/search_session.h"
#include "shell/ui_text.h"

/// A text with %1, %2… filled in, in order.
std::string Filled(const std::string& pattern, const std::vector<std::string>& values);

/// The form of a "one|other" text for the number n (a text without "|" has one form).
std::string PluralForm(const std::string& forms, std::size_t n);

/// A failure's words as the user is told them: one plain sentence for a common cause (the raw
/// words go to the log), else the raw words as they came; a sentence about cookies that were
/// withheld follows either.
std::string PlainReason(const UiText& text, const std::string& raw);
/// The same for a failure whose cause is known already (one Korvana found itself, or one the
/// list kept): its sentence, in the user's language; Unknown, as PlainReason of the words.
std::string PlainReason(const UiText& text, FailureCause cause, const std::string& raw);

/// The text ending in one full stop (or the mark it ends with): a reason set into a longer
/// sentence never ends in two.
std::string Sentence(std::string text);

/// Why the downloader's update failed, and that the one in use stays.
std::string UpdateFailedText(const UiText& text, const std::string& reason);
/// How a failed update ends, from its raw words: a missing interpreter in its own plain
/// sentence alone (there is no downloader in use to stay), else UpdateFailedText of the
/// plain reason.
std::string UpdateEndText(const UiText& text, const std::string& raw, bool indexUnreachable);

/// The names of the choices, in the order of their enumerations.
inline constexpr std::array<Text, kSearchOrders> kOrderTexts = {
    Text::OrderRelevance, Text::OrderNewest,  Text::OrderMostViewed, Text::OrderMostLiked,
    Text::OrderShortest,  Text::OrderLongest, Text::OrderTitle};
inline constexpr std::array<Text, kDurationFilters> kDurationTexts = {
    Text::DurationAny, Text::DurationShort, Text::DurationMedium, Text::DurationLong};
inline constexpr std::array<Text, kPublishedFilters> kPublishedTexts = {
    Text::PublishedAny, Text::PublishedToday, Text::PublishedWeek, Text::PublishedMonth,
    Text::PublishedYear};

/// The filters on that may hide videos, each with its name ("Duration: Under 4 minutes,
/// Published: This week"); empty when none is on.
/// The name of a length, with the source's own short end (seconds) where it has one.
std::string DurationText(const UiText& text, DurationFilter duration,
                         std::int64_t shortUpTo = kUsualShortUpTo);
std::string ActiveFiltersText(const UiText& text, const SearchFilters& filters,
                              std::int64_t shortUpTo = kUsualShortUpTo);
/// The tool tip of the order and filters: their name, then each choice made.
std::string FiltersToolTip(const UiText& text, const SearchFilters& filters,
                           std::int64_t shortUpTo = kUsualShortUpTo);

/// The status line while a search runs.
std::string SearchingText(const UiText& text, const std::string& source, const std::string& words);

/// The status line after a search: how many are listed of how many the source knows, how many
/// were new and how many listed already, that it found nothing (more), or why it failed, in
/// words a user can act on.
/// The longest search words the status line shows whole; longer ones end in "…".
inline constexpr int kLongestShownWords = 40;
std::string SearchEndText(const UiText& text, const SearchError& error, const SearchTally& tally,
                          const std::string& words);
/// The same for a search that tells no total.
std::string SearchEndText(const UiText& text, const SearchError& error, std::size_t found,
                          std::size_t added, std::size_t listed, const std::string& words);

/// How a batch of downloads went.
struct BatchCount {
    int total = 0;
    int saved = 0;
    int failed = 0;
    int cancelled = 0;
};

std::string SavedText(const UiText& text, const std::string& fileName, const std::string& folder);
std::string BatchText(const UiText& text, const BatchCount& count);
std::string NoBrowserText(const UiText& text, const std::string& url);
