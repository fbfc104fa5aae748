// SPDX-License-Identifier: MIT
#include "shell/status_text.h"

#include <QChar>
#include <QString>

#include "download/plain_failure.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "search/links.h"
#include "search/search_filters.h"

// One pass from left to right, with the output never read again. A placeholder is "%" and a single
// digit from 1 to 9, so "%10" is the first value followed by a "0".
std::string Filled(const std::string& pattern, const std::vector<std::string>& values)
{
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The length is tested before the next character is read, so a "%" that ends the pattern
        // is copied as it is. So is "%0" or "%x", and "%%" gives both signs, as there is no
        // escape.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9') {
            // "%1" is index 0. A placeholder beyond the values given, such as "%3" with two of
            // them, becomes empty text.
            const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
            // A value is put in as it is: a "%2" inside a search word stays text.
            out += index < values.size() ? values[index] : std::string();
            // Steps over the digit, which would otherwise be copied behind the value.
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string PluralForm(const std::string& forms, std::size_t n)
{
    // The text before the first bar is for exactly one, the text after it for every other number,
    // zero included. Callers pick the form before they call Filled, so a bar inside a search word
    // cannot split the sentence.
    const std::size_t bar = forms.find('|');
    if (bar == std::string::npos) {
        return forms;
    }
    return n == 1 ? forms.substr(0, bar) : forms.substr(bar + 1);
}

std::string PlainReason(const UiText& text, const std::string& raw)
{
    // Unknown as the cause leaves the choice to what ClassifyFailure reads from the words.
    return PlainReason(text, FailureCause::Unknown, raw);
}

std::string PlainReason(const UiText& text, FailureCause cause, const std::string& raw)
{
    // The words are classified even when the caller names the cause: the HTTP status, the
    // interpreter's name and the note on withheld cookies come from there alone.
    PlainFailure failure = ClassifyFailure(raw);
    if (cause != FailureCause::Unknown) {
        failure.cause = cause;  // the status or the interpreter still come from the words
    }
    std::string said;
    // There is no default: a cause added to the enum without a case here would give an empty
    // sentence.
    switch (failure.cause) {
        case FailureCause::Unknown:
            // A failure nobody recognises is shown in its raw words, which tell more than a
            // general sentence could.
            said = raw;
            break;
        case FailureCause::NoConnection:
            said = text[Text::FailNoConnection];
            break;
        case FailureCause::HttpStatus:
            said = Filled(text[Text::FailHttpStatus], {std::to_string(failure.httpStatus)});
            break;
        case FailureCause::LoginNeeded:
            said = Filled(text[Text::FailLoginNeeded], {std::to_string(failure.httpStatus)});
            break;
        case FailureCause::NoInterpreter:
            // Where Python is the user's to install, the sentence says where from.
            said = PythonIsTheUsers() ? text[Text::FailNoPython]
                                      : Filled(text[Text::FailNoInterpreter], {failure.subject});
            break;
        case FailureCause::NoYtDlp:
            said = text[Text::FailNoYtDlp];
            break;
        case FailureCause::CookiesMissing:
            said = text[Text::FailCookiesMissing];
            break;
        case FailureCause::YtDlpTooOld:
            said = text[Text::FailYtDlpTooOld];
            break;
        case FailureCause::Stalled:
            said = text[Text::FailStalled];
            break;
        case FailureCause::RateLimited:
            said = text[Text::FailRateLimited];
            break;
        case FailureCause::ChangedOnServer:
            said = text[Text::FailChangedOnServer];
            break;
        case FailureCause::BadAnswer:
            said = text[Text::FailBadAnswer];
            break;
        case FailureCause::TooLarge:
            said = text[Text::FailTooLarge];
            break;
        case FailureCause::NoVideo:
            said = text[Text::FailNoVideo];
            break;
        case FailureCause::SoundOnly:
            said = text[Text::FailSoundOnly];
            break;
        case FailureCause::CannotWrite:
            said = text[Text::FailCannotWrite];
            break;
        case FailureCause::VideoGone:
            said = text[Text::FailVideoGone];
            break;
    }
    // The hint on cookies follows a sentence of Korvana's own only; raw words stay as they came.
    if (failure.cookiesWithheld && failure.cause != FailureCause::Unknown) {
        said += " " + text[Text::FailCookiesWithheld];
    }
    return said;
}

std::string Sentence(std::string text)
{
    // Trailing spaces, line ends and full stops all go, so that exactly one stop can be put back:
    // "No space left..\n" becomes "No space left.". Text made of nothing else ends up empty and
    // gets no stop.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) {
        return text;
    }
    // The ellipsis is one character but three bytes in UTF-8, hence the comparison of the last
    // three bytes. The size test must come first: on shorter text the subtraction would wrap round
    // and compare would throw.
    const bool marked = text.back() == '!' || text.back() == '?' ||
                        (text.size() >= 3 && text.compare(text.size() - 3, 3, "\u2026") == 0);
    return marked ? text : text + '.';
}

std::string UpdateFailedText(const UiText& text, const std::string& reason)
{
    // Sentence gives a reason from any origin, a translated text or a program's raw words, the
    // same ending before it goes into the pattern.
    return Filled(text[Text::UpdateFailed], {Sentence(reason)});
}

std::string UpdateEndText(const UiText& text, const std::string& raw, bool indexUnreachable)
{
    // This goes before any look at the raw words: once the caller knows that the index was not
    // reached, they no longer count.
    if (indexUnreachable) {
        return UpdateFailedText(text, text[Text::FailIndexUnreachable]);
    }
    // A missing interpreter is told in its own sentence, without the "update failed" frame that
    // the other reasons get.
    if (ClassifyFailure(raw).cause == FailureCause::NoInterpreter) {
        return PlainReason(text, raw);
    }
    return UpdateFailedText(text, PlainReason(text, raw));
}

std::string DurationText(const UiText& text, DurationFilter duration, std::int64_t shortUpTo)
{
    // The filter's value is the index into kDurationTexts, so the enum and the table must keep the
    // same order. The limit is given in whole minutes, rounded down: 240 gives "4" and 90 gives
    // "1". A text without "%1" simply ignores it.
    return Filled(text[kDurationTexts[static_cast<std::size_t>(duration)]],
                  {std::to_string(shortUpTo / 60)});
}

std::string ActiveFiltersText(const UiText& text, const SearchFilters& filters,
                              std::int64_t shortUpTo)
{
    // The search order is left out, as it hides no result. An empty return means that neither
    // filter is on, and the callers rely on that.
    std::string named;
    const auto name = [&](Text label, const std::string& choice) {
        // The comma goes before each entry but the first, giving "label: choice, label: choice".
        named += (named.empty() ? "" : ", ") + text[label] + ": " + choice;
    };
    if (filters.duration != DurationFilter::Any) {
        name(Text::FilterDuration, DurationText(text, filters.duration, shortUpTo));
    }
    if (filters.published != PublishedFilter::Any) {
        // As with the durations, the enum's order must match that of its table, kPublishedTexts.
        name(Text::FilterPublished,
             text[kPublishedTexts[static_cast<std::size_t>(filters.published)]]);
    }
    return named;
}

std::string FiltersToolTip(const UiText& text, const SearchFilters& filters, std::int64_t shortUpTo)
{
    std::string tip = text[Text::FiltersButton];
    if (!filters.Chosen()) {
        return tip;
    }
    // Unlike ActiveFiltersText this names the order too, and puts it first; the default order,
    // Relevance, is not mentioned.
    std::string chosen;
    if (filters.order != SearchOrder::Relevance) {
        chosen =
            text[Text::OrderBy] + ": " + text[kOrderTexts[static_cast<std::size_t>(filters.order)]];
    }
    const std::string hiding = ActiveFiltersText(text, filters, shortUpTo);
    if (!hiding.empty()) {
        // The comma is needed only when an order stands before the filters.
        chosen += (chosen.empty() ? "" : ", ") + hiding;
    }
    return tip + " \u2013 " + chosen;
}

std::string SearchingText(const UiText& text, const std::string& source, const std::string& words)
{
    return Filled(text[Text::StatusSearching], {source, words});
}

std::string SearchEndText(const UiText& text, const SearchError& error, std::size_t found,
                          std::size_t added, std::size_t listed, const std::string& words)
{
    // For callers with plain counts: what is not set here, such as the total, the filters and the
    // playlist, keeps the defaults of SearchTally.
    SearchTally tally;
    tally.found = found;
    tally.added = added;
    tally.listed = listed;
    return SearchEndText(text, error, tally, words);
}

namespace {

/// Whether the search found nothing to list at all (a further page may find nothing that
/// passes Korvana's own filters and still have more to page through).
bool FoundNothing(const SearchTally& tally)
{
    // An empty further page still counts as something when the service told a total: found 0 with
    // total 40 goes on to the "of total" line, while found 0 with an unknown total (below zero)
    // means nothing found.
    return tally.found == 0 && !tally.nothingFurther && !(tally.further && tally.total >= 0);
}

std::string SearchTallyText(const UiText& text, const SearchError& error, const SearchTally& tally,
                            const std::string& words)
{
    const std::string& host = error.host;
    const bool german = text.language() == Language::German;
    const auto count = [german](std::uint64_t n) { return CountText(n, german); };
    // The order of the tests under None matters, as each one relies on those before it having
    // failed.
    switch (error.failure) {
        case SearchFailure::None:
            // A page that brings nothing new ends the paging, also from a service that does
            // not page and sends the first page again.
            if (tally.nothingFurther) {
                // This has to come before the other tests: FoundNothing is false here, so a last
                // page without results would otherwise be reported with counts.
                return Filled(text[Text::StatusNoMore], {words});
            }
            // A further page may bring nothing that passes Korvana's own filters.
            if (FoundNothing(tally)) {
                // When filters were on, the line names them, since they may be why the list is
                // empty.
                const std::string filters = ActiveFiltersText(text, tally.filters, tally.shortUpTo);
                if (!filters.empty()) {
                    return Filled(text[Text::StatusNothingFoundFiltered], {words, filters});
                }
                // The tag search sends an address as words: the line says how to list it.
                return Filled(
                    text[tally.linksListed || !OnlyLinks(words) ? Text::StatusNothingFound
                                                                : Text::StatusNothingFoundLink],
                    {words});
            }
            if (tally.total < 0 && tally.more && tally.linksListed && tally.added == tally.found) {
                // A list that tells no total, with more behind its page: "100 of 100+".
                return Filled(text[Text::StatusOfMore], {count(tally.shown), words});
            }
            // The plural goes by the total, not by what is shown. With 20 found, 40 shown and a
            // total of 300, the short line says 40 of 300; if only 15 of the 20 were new, the
            // longer one adds 15 new and 5 repeated.
            if (tally.total >= 0) {
                const auto total = static_cast<std::uint64_t>(tally.total);
                if (tally.added == tally.found) {
                    return Filled(PluralForm(text[Text::StatusOfTotal], total),
                                  {count(tally.shown), count(total), words});
                }
                return Filled(PluralForm(text[Text::StatusOfTotalRepeated], total),
                              {count(tally.shown), count(total), words, count(tally.added),
                               count(tally.found - tally.added)});
            }
            // From here on the total is unknown and at least one result was found, so zero added
            // means that every one of them was listed before.
            if (tally.added == 0) {
                return Filled(PluralForm(text[Text::StatusAllListed], tally.found),
                              {count(tally.found), words});
            }
            // A mixed page: 20 found and 15 added, with 60 now listed, gives the values 15, 5 and
            // 60.
            if (tally.added < tally.found) {
                return Filled(
                    text[Text::StatusNewAndKnown],
                    {count(tally.added), count(tally.found - tally.added), count(tally.listed)});
            }
            return Filled(PluralForm(text[Text::StatusFound], tally.added),
                          {count(tally.added), count(tally.listed)});
        case SearchFailure::Cancelled:
            return text[Text::StatusCancelled];
        case SearchFailure::Refused:
            return Filled(text[Text::StatusRefused], {host});
        case SearchFailure::TimedOut:
            return Filled(text[Text::StatusTimedOut], {host});
        case SearchFailure::HostNotFound:
            return Filled(text[Text::StatusHostNotFound], {host});
        case SearchFailure::ServiceError:
            // A child's words (the YouTube search) may name a cause that is no refusal at all.
            if (ClassifyFailure(error.detail).cause != FailureCause::Unknown) {
                return PlainReason(text, error.detail);
            }
            return Filled(text[Text::StatusServiceRefused], {error.detail});
        case SearchFailure::NotAResult:
            return Filled(text[Text::StatusNotAResult], {host});
        case SearchFailure::HttpStatus:
            return Filled(text[Text::StatusHttpStatus], {host, std::to_string(error.httpStatus)});
        case SearchFailure::TooLarge:
            return Filled(text[Text::StatusTooLarge], {host});
        case SearchFailure::NotLinks:
            // For this failure httpStatus carries a LinkRefusal and no HTTP status, hence the
            // cast. None and Empty leave the inner switch for the general "no links" line.
            switch (static_cast<LinkRefusal>(error.httpStatus)) {
                case LinkRefusal::NotWeb:
                    return Filled(text[Text::StatusNotALink], {error.detail});
                case LinkRefusal::TooLong:
                    return text[Text::StatusLinkTooLong];
                case LinkRefusal::TooMany:
                    return text[Text::StatusTooManyLinks];
                case LinkRefusal::None:
                case LinkRefusal::Empty:
                    break;
            }
            return text[Text::StatusNoLinks];
        case SearchFailure::Broken:
            // Leaves the switch for the lines below it, which first try to recognise the cause in
            // the detail and otherwise quote it.
            break;
    }
    if (ClassifyFailure(error.detail).cause != FailureCause::Unknown) {
        return PlainReason(text, error.detail);
    }
    return Filled(text[Text::StatusBroken], {error.detail});
}

}  // namespace

std::string SearchEndText(const UiText& text, const SearchError& error, const SearchTally& tally,
                          const std::string& words)
{
    // An address or many of them would push the rest of the line out of sight.
    const QString given = QString::fromStdString(words);
    // The length is counted in QString's UTF-16 units and not in bytes, so an umlaut counts once
    // and is not cut in half. One place is kept for the ellipsis, so the shortened text is exactly
    // kLongestShownWords long.
    const std::string shown =
        given.size() > kLongestShownWords
            ? (given.left(kLongestShownWords - 1) + QChar(0x2026)).toStdString()
            : words;
    std::string line = SearchTallyText(text, error, tally, shown);
    // What the filters let through is what the line counts: it says which were on.
    const std::string filters = ActiveFiltersText(text, tally.filters, tally.shortUpTo);
    // Added only to a line that counts results or ends the paging. When nothing was found,
    // SearchTallyText has named the filters already, and a failure has no count they could
    // explain.
    if (error.failure == SearchFailure::None && !filters.empty() && !FoundNothing(tally)) {
        line += Filled(text[Text::StatusFilteredBy], {filters});
    }
    // This note and the playlist's depend on the tally alone, so they also follow a line that
    // reports a failure.
    if (tally.gone > 0) {
        line += Filled(PluralForm(text[Text::StatusGone], tally.gone),
                       {CountText(tally.gone, text.language() == Language::German)});
    }
    if (!tally.playlist.empty()) {
        line += Filled(text[Text::StatusPlaylistBeside], {tally.playlist});
    }
    return line;
}

std::string SavedText(const UiText& text, const std::string& fileName, const std::string& folder)
{
    // Only the folder goes through ShownPath; the file name is put in as it is.
    return Filled(text[Text::StatusSaved], {fileName, platform::ShownPath(folder)});
}

std::string BatchText(const UiText& text, const BatchCount& count)
{
    // The pattern's "%1" to "%4" are saved, total, failed and cancelled, in this order: a batch of
    // 5 with one failed and one cancelled gives 3, 5, 1, 1.
    return Filled(text[Text::StatusBatch],
                  {std::to_string(count.saved), std::to_string(count.total),
                   std::to_string(count.failed), std::to_string(count.cancelled)});
}

std::string NoBrowserText(const UiText& text, const std::string& url)
{
    // The address is put in whole, not shortened as SearchEndText does with long words, so the
    // user can copy it into a browser.
    return Filled(text[Text::StatusNoBrowser], {url});
}
