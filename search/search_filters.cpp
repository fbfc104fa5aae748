// SPDX-License-Identifier: MIT
#include "search/search_filters.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

// Translates orders and filters to and from their settings words, works out the bounds they mean,
// and applies to received records what the source left undone. SearchAbilities steers both ends:
// OrderFor settles beforehand which order a search may use, and ApplyOnClient afterwards filters
// through PassesOnClient, then sorts unless the source has ordered already. Numeric record fields
// are text, parsed at each use, and an unreadable one counts as missing. Nothing here keeps state,
// and the current time is passed in. Two formatters for times and counts complete it.
constexpr std::int64_t kDay = std::int64_t{24} * 60 * 60;

// The enumerator's value is the index, so each table must follow the order of its enumeration:
// MostViewed is 2 and gives "views". A word too many fails to compile, but one too few leaves an
// empty word at the end.
constexpr std::array<std::string_view, kSearchOrders> kOrderWords = {
    "relevance", "newest", "views", "likes", "shortest", "longest", "title"};
constexpr std::array<std::string_view, kDurationFilters> kDurationWords = {"any", "short", "medium",
                                                                           "long"};
constexpr std::array<std::string_view, kPublishedFilters> kPublishedWords = {"any", "today", "week",
                                                                             "month", "year"};

// The inverse of WordOf: the index of the matching word becomes the enumerator. The match is
// exact, upper and lower case included.
template <typename Enum, std::size_t N>
std::optional<Enum> Find(const std::array<std::string_view, N>& words, std::string_view word)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (words[i] == word) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

/// A number as received, the whole text of it; nothing when the text is none.
template <typename Number>
std::optional<Number> Parsed(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end is compared as well:
    // "215s" gives nothing rather than 215. It also takes no leading blank or plus sign, and
    // reports a number out of range as an error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> Whole(std::string_view text)
{
    return Parsed<std::int64_t>(text);
}

/// Orders by a number each record may lack; the lacking ones go last, in their order.
template <typename KeyOf>
void OrderBy(std::vector<VideoRecord>& records, KeyOf keyOf, bool ascending)
{
    std::stable_sort(records.begin(), records.end(),
                     [&keyOf, ascending](const VideoRecord& a, const VideoRecord& b) {
                         const auto ka = keyOf(a);
                         const auto kb = keyOf(b);
                         // This comes before the direction is looked at, so records without a
                         // value go last either way: 5, none, 3 becomes 3, 5, none ascending and
                         // 5, 3, none descending. Two without a value compare as equal, and the
                         // stable sort leaves them as they were.
                         if (!ka || !kb) {
                             return ka.has_value() && !kb.has_value();
                         }
                         return ascending ? *ka < *kb : *kb < *ka;
                     });
}

}  // namespace

std::string_view WordOf(SearchOrder order)
{
    // The index is not checked, here or in the other two overloads, so the value must be a named
    // enumerator.
    return kOrderWords[static_cast<std::size_t>(order)];
}

std::string_view WordOf(DurationFilter duration)
{
    return kDurationWords[static_cast<std::size_t>(duration)];
}

std::string_view WordOf(PublishedFilter published)
{
    return kPublishedWords[static_cast<std::size_t>(published)];
}

std::optional<SearchOrder> ParseOrder(std::string_view word)
{
    return Find<SearchOrder>(kOrderWords, word);
}

std::optional<DurationFilter> ParseDuration(std::string_view word)
{
    return Find<DurationFilter>(kDurationWords, word);
}

std::optional<PublishedFilter> ParsePublished(std::string_view word)
{
    return Find<PublishedFilter>(kPublishedWords, word);
}

bool Offers(const SearchAbilities& source, SearchOrder order)
{
    if (source.CanOrder(order)) {
        return true;
    }
    switch (order) {
        case SearchOrder::Relevance:
        case SearchOrder::Shortest:
        case SearchOrder::Longest:
        case SearchOrder::Title:
        // kept in the source's order, as it always was, where the source cannot give it
        case SearchOrder::MostViewed:
            return true;
        case SearchOrder::Newest:
            // Newest and most liked are sorted from the records' own fields. Without those, every
            // record would lack the key and the list would keep the source's order under a name
            // that promises another.
            return source.dated;
        case SearchOrder::MostLiked:
            return source.rated;
    }
    return false;
}

SearchOrder OrderFor(const SearchAbilities& source, SearchOrder chosen)
{
    return Offers(source, chosen) ? chosen : SearchOrder::Relevance;
}

DurationBounds BoundsOf(DurationFilter duration, std::int64_t shortUpTo)
{
    constexpr std::int64_t kMinute = 60;
    switch (duration) {
        case DurationFilter::Any:
            break;
        case DurationFilter::Short:
            // Neighbouring ranges share their boundary, since both ends are included: at the usual
            // 240, a video of exactly 240 seconds is both short and medium, and one of 1200
            // seconds both medium and long.
            return {-1, shortUpTo};
        case DurationFilter::Medium:
            return {shortUpTo, kMinute * 20};
        case DurationFilter::Long:
            return {kMinute * 20, -1};
    }
    return {};
}

std::optional<std::int64_t> PublishedSince(PublishedFilter published, std::int64_t now)
{
    switch (published) {
        case PublishedFilter::Any:
            break;
        case PublishedFilter::Today:
            // The span is counted back from now, not from midnight or the start of a calendar
            // week, month or year.
            return now - kDay;
        case PublishedFilter::ThisWeek:
            return now - 7 * kDay;
        case PublishedFilter::ThisMonth:
            return now - 30 * kDay;
        case PublishedFilter::ThisYear:
            return now - 365 * kDay;
    }
    return std::nullopt;
}

bool PassesOnClient(const RecordView& record, const SearchFilters& filters,
                    const SearchAbilities& source, std::int64_t now)
{
    if (filters.duration != DurationFilter::Any && !source.duration) {
        const auto seconds = Whole(record.lengthSeconds);
        const DurationBounds bounds = BoundsOf(filters.duration, source.shortUpTo);
        // For medium at the usual 240, lengths of 240 to 1200 seconds pass, while 239 and 1201
        // fail. A negative bound is no bound.
        if (!seconds || (bounds.min >= 0 && *seconds < bounds.min) ||
            (bounds.max >= 0 && *seconds > bounds.max)) {
            return false;
        }
    }
    if (filters.published != PublishedFilter::Any) {
        const auto published = Whole(record.uploadTime);
        // The sources bound a date from below only: a video dated ahead of now (a day's slack
        // for clocks and time zones) is no video of this week, whoever filtered it.
        if (published && *published > now + kDay) {
            return false;
        }
        // A missing date fails a video only where the source did not filter by date itself.
        // PublishedSince has a value here because Any was ruled out above. With now at 1000000,
        // Today lets through 913600 to 1086400.
        if (!source.published &&
            (!published || *published < *PublishedSince(filters.published, now))) {
            return false;
        }
    }
    return true;
}

void ApplyOnClient(std::vector<VideoRecord>& records, const SearchFilters& filters,
                   const SearchAbilities& source, std::int64_t now)
{
    // These are the cases in which PassesOnClient can refuse a record; otherwise the pass is
    // skipped. A published filter counts even where the source applied it, because dates ahead of
    // now are still checked.
    if ((filters.duration != DurationFilter::Any && !source.duration) ||
        filters.published != PublishedFilter::Any) {
        std::erase_if(records, [&](const VideoRecord& record) {
            return !PassesOnClient(ViewOf(record), filters, source, now);
        });
    }
    // This return must follow the filtering: a source that orders by itself may still leave
    // filters to be applied.
    if (source.CanOrder(filters.order)) {
        return;
    }
    const auto length = [](const VideoRecord& r) { return Whole(r.lengthSeconds); };
    switch (filters.order) {
        case SearchOrder::Relevance:
        case SearchOrder::MostViewed:
            break;
        case SearchOrder::Newest:
            OrderBy(
                records, [](const VideoRecord& r) { return Whole(r.uploadTime); }, false);
            break;
        case SearchOrder::MostLiked:
            OrderBy(
                records, [](const VideoRecord& r) { return Parsed<double>(r.ratingAvg); }, false);
            break;
        case SearchOrder::Shortest:
            OrderBy(records, length, true);
            break;
        case SearchOrder::Longest:
            OrderBy(records, length, false);
            break;
        case SearchOrder::Title:
            std::stable_sort(
                records.begin(), records.end(), [](const VideoRecord& a, const VideoRecord& b) {
                    // QString folds case for letters beyond ASCII too, which comparing the UTF-8
                    // bytes would not. The order is by character code, not by the rules of a
                    // language.
                    return QString::fromStdString(a.title).compare(QString::fromStdString(b.title),
                                                                   Qt::CaseInsensitive) < 0;
                });
            break;
    }
}

std::string Iso8601FromEpoch(std::int64_t seconds)
{
    // Civil date from days since 1970 (H. Hinnant's algorithm).
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    // Days are rounded down rather than towards zero, which keeps this within 0 to 86399 before
    // 1970 as well: -1 gives day -1 and second 86399, so 1969-12-31T23:59:59Z.
    const std::int64_t inDay = seconds - days * 86400;
    // Shifts day 0 to 1 March of year 0, so that a leap day falls at the end of a counted year.
    // For 1970-01-01, z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10.
    const std::int64_t z = days + 719468;
    // An era is 400 years, or 146097 days; the adjustment rounds down for a negative z, so doe is
    // never negative.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
    // next civil year; hence the 1 added below: 369 + 1600 + 1 = 1970.
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(inDay / 3600),
                  static_cast<long long>(inDay / 60 % 60), static_cast<long long>(inDay % 60));
    return text;
}

std::string CountText(std::uint64_t count, bool german)
{
    const std::string digits = std::to_string(count);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes where the digits left are a multiple of three: 1860 gets one before its
        // second digit. Without i > 0, a six-digit count would begin with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += german ? '.' : ',';
        }
        out += digits[i];
    }
    return out;
}

SearchFilters FiltersFromWords(std::string_view order, std::string_view duration,
                               std::string_view published)
{
    SearchFilters filters;
    // Each word falls back on its own, so one unknown word does not cost the other two choices.
    filters.order = ParseOrder(order).value_or(SearchOrder::Relevance);
    filters.duration = ParseDuration(duration).value_or(DurationFilter::Any);
    filters.published = ParsePublished(published).value_or(PublishedFilter::Any);
    return filters;
}
