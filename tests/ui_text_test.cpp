// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>

#include <QDateTime>

#include "download/download_list.h"
#include "download/download_rows.h"
#include "download/download_store.h"
#include "download/plain_failure.h"
#include "follow/follow_list.h"
#include "platform/system_language.h"
#include "search/links.h"
#include "shell/download_panel.h"
#include "shell/failure_report.h"
#include "shell/follow_text.h"
#include "shell/status_text.h"
#include "shell/ui_text.h"

// Feeds the result of LanguageDisplayName into ChooseLanguage, so a row covers the whole way from
// locale to column. Country and character set do not matter to the choice: de_AT.UTF-8 and de_CH
// both end in German. The locales C and POSIX have an empty name, and that gives English.
TEST(LanguageTest, LocalesChooseTheColumnByTheirLanguageName)
{
    struct Case {
        const char* locale;
        const char* name;
        Language language;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "Deutsch (Deutschland)", Language::German},
        {"de_AT.UTF-8", "Deutsch (Österreich)", Language::German},
        {"de_CH", "Deutsch (Schweiz)", Language::German},
        {"en_US.UTF-8", nullptr, Language::English},
        {"fr_FR.UTF-8", nullptr, Language::English},
        {"C", "", Language::English},
        {"POSIX", "", Language::English},
        {"C.UTF-8", "", Language::English},
    };
    for (const Case& c : cases) {
        const std::string name = platform::LanguageDisplayName(c.locale);
        // A null name means that the display name is not compared, only the language chosen from
        // it. An empty string is a real expectation: the locale has no name.
        if (c.name != nullptr) {
            EXPECT_EQ(name, c.name) << c.locale;
        }
        EXPECT_EQ(ChooseLanguage(name), c.language) << c.locale << " -> " << name;
    }
}

TEST(LanguageTest, OnlyANameStartingWithDeutschInAnyCaseIsGerman)
{
    struct Case {
        const char* name;
        Language language;
    };
    // The match is anchored at the start and needs the full word, in any case: Deutsc is one
    // letter short, a leading blank shifts the word, and German is the English name of the
    // language, not the one looked for.
    const Case cases[] = {
        {"Deutsch", Language::German},          {"DEUTSCH (Liechtenstein)", Language::German},
        {"deutschsprachig", Language::German},  // only the first seven characters count
        {"Deutsc", Language::English},          {"German (Germany)", Language::English},
        {" Deutsch", Language::English},        {"", Language::English},
        {"Dansk (Danmark)", Language::English},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseLanguage(c.name), c.language) << c.name;
    }
}

TEST(UiTextTest, ColumnsHoldTheirWordingAndTheLabelPosition)
{
    const UiText en(Language::English);
    const UiText de(Language::German);
    EXPECT_EQ(en[Text::DateAdded], "Date added");
    EXPECT_EQ(de[Text::DateAdded], "Hinzugefügt am");
    EXPECT_EQ(de[Text::Open], "Öffnen");
    EXPECT_EQ(de[Text::SelectDirectory], "Ordner zum Speichern auswählen");
    EXPECT_EQ(de[Text::PossibleReasons], "Mögliche Ursachen:");
    EXPECT_EQ(en[Text::NotConnected],
              "Your computer is not connected to the internet. Continue anyway?");
    EXPECT_EQ(de[Text::Error], "Fehler!");
    // German has one word for both the menu entry and the window title.
    EXPECT_EQ(de[Text::Preview], "Vorschau");
    EXPECT_EQ(de[Text::Thumbnail], "Vorschau");
    EXPECT_EQ(en[Text::Preview], "Preview");
    EXPECT_EQ(en[Text::Thumbnail], "Thumbnail");
    EXPECT_EQ(en.progressLabelX(), 60);
    EXPECT_EQ(de.progressLabelX(), 46);
    // Text::Count stands behind the last entry, so the loop reaches a newly added text by itself
    // and fails when either language lacks it. That holds as long as the entries are numbered from
    // 0 without gaps.
    for (std::size_t i = 0; i < static_cast<std::size_t>(Text::Count); ++i) {
        EXPECT_FALSE(en[static_cast<Text>(i)].empty()) << i;
        EXPECT_FALSE(de[static_cast<Text>(i)].empty()) << i;
    }
}

TEST(FailureAdviceTest, SixPiecesWithLineFeedCarriageReturnBreaks)
{
    // The breaks are line feed before carriage return, the reverse of the usual pair, and the
    // comparison is exact to the byte. The first piece is the heading with two breaks; five
    // reasons follow, each closed by one break, the last included.
    EXPECT_EQ(BuildFailureAdvice(UiText(Language::English)),
              "Possible reasons:\n\r\n\r"
              "* Video no longer exists.\n\r"
              "* Video requires age confirmation but you did not provide an account.\n\r"
              "* You provided the account data, but it is not valid.\n\r"
              "* The connection was cut suddenly for some reason.\n\r"
              "* YouTube changed their system, and this program version no longer works.\n\r");
    const std::string german = BuildFailureAdvice(UiText(Language::German));
    EXPECT_EQ(german.rfind("Mögliche Ursachen:\n\r\n\r* Das angeforderte Video existiert", 0), 0u);
    // 38 counts bytes, not characters: the text has 37 characters, the two of the break among
    // them, and the ä takes two bytes in UTF-8. A changed last reason needs a new number here.
    EXPECT_EQ(german.substr(german.size() - 38), "* YouTube hat das System verändert.\n\r");
}

// Each outcome has its own line in the status bar, in both languages.
// A downloader that cannot run at all: the report names the way to set it up, and none of
// the reasons about the video, the account or the connection.
TEST(FailureAdviceTest, ADownloaderThatCannotRunGetsItsNextStepInPlaceOfTheReasons)
{
    const UiText en(Language::English);
    const std::string advice = BuildFailureAdvice(en);
    struct Case {
        const char* raw;
        ReportAdvice advice;
        const char* tail;  ///< what the report ends with
    };
    // The raw words are classified to a cause, and the cause picks the advice. An interpreter that
    // is missing or cannot start gets the step that installs the downloader appended. For the
    // missing module the advice is Nothing, because its plain sentence already names the step. The
    // last three rows, an empty text included, get the general reasons; their empty tail is a
    // placeholder for which the loop takes the whole advice block.
    const Case cases[] = {
        {"the interpreter /usr/bin/python3 was not found", ReportAdvice::UpdateTheDownloader,
         "\n\r\n\rOnce Python is there, press \"Update the downloader\" in the settings: it "
         "installs yt-dlp for Korvana."},
        {"the interpreter python.exe could not be started", ReportAdvice::UpdateTheDownloader,
         "in the settings: it installs yt-dlp for Korvana."},
        {"the Python module yt_dlp is missing", ReportAdvice::Nothing,
         ": yt-dlp is not installed for the downloader's interpreter: update the downloader in "
         "the settings."},
        {"HTTP Error 404: Not Found", ReportAdvice::PossibleReasons, ""},
        {"Connection refused", ReportAdvice::PossibleReasons, ""},
        {"", ReportAdvice::PossibleReasons, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdviceFor(ClassifyFailure(c.raw).cause), c.advice) << c.raw;
        const std::string report = FailureReport(en, advice, "Cats", c.raw);
        const std::string tail = c.advice == ReportAdvice::PossibleReasons ? advice : c.tail;
        EXPECT_TRUE(report.ends_with(tail)) << report;
        // Compares two truth values, so it fails both when the heading is absent where it belongs
        // and when it appears under a downloader that cannot run.
        EXPECT_EQ(report.find(en[Text::PossibleReasons]) != std::string::npos,
                  c.advice == ReportAdvice::PossibleReasons)
            << report;
    }
    // German names the same step.
    const UiText de(Language::German);
    EXPECT_NE(FailureReport(de, BuildFailureAdvice(de), "Katzen",
                            "the interpreter /usr/bin/python3 was not found")
                  .find("\u201eDownloader aktualisieren\u201c"),
              std::string::npos);
}

// An update without an interpreter ends with the sentence that says what to install (there is
// no downloader in use that stays); other failures keep their frame.
TEST(StatusTextTest, AnUpdateWithoutAnInterpreterEndsWithThePlainSentence)
{
    const UiText en(Language::English);
    EXPECT_EQ(UpdateEndText(en, "the interpreter /opt/py/python3 was not found", false),
              "The downloader's interpreter /opt/py/python3 was not found: choose another one in "
              "the settings.");
    EXPECT_EQ(UpdateEndText(en, "pip exited with status 1", false),
              "The update failed: pip exited with status 1. The downloader in use stays as it "
              "was.");
    EXPECT_EQ(UpdateEndText(en, "whatever pip said", true),
              UpdateFailedText(en, en[Text::FailIndexUnreachable]));
}

// A failed row's tool tip tells the reason as the status line does, not in the raw words.
TEST(DownloadTextsTest, AFailedRowsToolTipIsThePlainSentence)
{
    const UiText en(Language::English);
    DownloadRows rows;
    // The model sees rows appended after it was built, so it works on this object and not on a
    // copy. The rows are declared first and thus outlive the model.
    DownloadListModel model(DownloadWordsOf(en), rows);
    DownloadItem item;
    item.id = 1;
    item.state = DownloadState::Failed;
    item.reason = "<urlopen error [Errno -2] Name or service not known>";
    rows.Append({item});
    EXPECT_EQ(model.data(model.index(0, download_column::State), Qt::ToolTipRole).toString(),
              PlainToolTip(QString::fromStdString(PlainReason(en, item.reason))));
    EXPECT_EQ(PlainReason(en, item.reason),
              "The site cannot be reached: check the internet connection.");

    // A row held back because its site was asked too often says until when, in both languages.
    DownloadItem parked;
    parked.id = 2;
    // In seconds since the epoch, one hour ahead, so that the time has not passed when the cell
    // text is made.
    parked.notBefore = QDateTime::currentSecsSinceEpoch() + 3600;
    rows.Append({parked});
    // Formatted in local time like the cell, so the check does not depend on the machine's time
    // zone.
    const std::string until = QDateTime::fromSecsSinceEpoch(parked.notBefore)
                                  .toString(QStringLiteral("HH:mm"))
                                  .toStdString();
    EXPECT_EQ(model.CellText(1, download_column::State).toStdString(), "Queued until " + until);
    const UiText de(Language::German);
    DownloadRows germanRows;
    // The words are handed over when a model is made, so German needs a second model. It has rows
    // of its own, which is why the parked item is at row 0 here instead of row 1.
    DownloadListModel german(DownloadWordsOf(de), germanRows);
    germanRows.Append({parked});
    EXPECT_EQ(german.CellText(0, download_column::State).toStdString(),
              de[Text::StateQueued] + " bis " + until);
    EXPECT_EQ(ListNewsText(en, ListNews::Parked, 3, until),
              "The site limits how often it may be asked: 3 downloads wait until " + until +
                  " and go on by themselves.");
}

TEST(StatusTextTest, EachOutcomeHasItsLineInBothLanguages)
{
    const UiText en(Language::English);
    const UiText de(Language::German);
    // Status and detail matter for some failures only: the HttpStatus row prints its 503, while
    // the ServiceError row with 200 shows the detail alone.
    const auto error = [](SearchFailure failure, long status = 0, const char* detail = "") {
        SearchError e;
        e.failure = failure;
        e.host = "videos.example:8408";
        e.httpStatus = status;
        e.detail = detail;
        return e;
    };
    struct Case {
        SearchError error;
        std::size_t found;
        std::size_t added;
        const char* english;
        const char* german;
    };
    // found counts the hits of this search and added those that were new; the difference was
    // listed before: 3 found and 1 added read 1 new, 2 already listed. The query cats %2 holds
    // what QString::arg takes for a placeholder, so a text filled in by a chain of arg() calls
    // could have its query overwritten. A service error whose detail has a known cause gets the
    // plain sentence; the one about dev_id, which has none, keeps the service's words.
    const Case cases[] = {
        {error(SearchFailure::None), 12, 12, "12 new videos (40 listed)",
         "12 neue Videos (40 in der Liste)"},
        {error(SearchFailure::None), 1, 1, "1 new video (40 listed)",
         "1 neues Video (40 in der Liste)"},
        {error(SearchFailure::None), 3, 1, "1 new, 2 already listed (40 listed)",
         "1 neu, 2 schon in der Liste (40 in der Liste)"},
        {error(SearchFailure::None), 0, 0, "No videos found for 'cats %2'",
         "Keine Videos zu \u201ecats %2\u201c gefunden"},
        {error(SearchFailure::None), 7, 0, "7 videos found for 'cats %2', all already listed",
         "7 Videos zu \u201ecats %2\u201c gefunden, alle schon in der Liste"},
        {error(SearchFailure::None), 1, 0, "1 video found for 'cats %2', already listed",
         "1 Video zu \u201ecats %2\u201c gefunden, schon in der Liste"},
        // An offline YouTube search refused nothing: it says what is wrong, also when an old
        // yt-dlp adds its hint.
        {error(SearchFailure::ServiceError, 0,
               "Unable to download API page: <urlopen error [Errno -2] Name or service not known>"),
         0, 0, "The site cannot be reached: check the internet connection.",
         "Die Seite ist nicht erreichbar: Bitte die Internetverbindung pr\u00fcfen."},
        {error(SearchFailure::ServiceError, 0,
               "Unable to download API page: <urlopen error [Errno -3] Temporary failure in name "
               "resolution>; yt-dlp 2023.03.04 is too old for YouTube: update the downloader in "
               "the settings"),
         0, 0, "The site cannot be reached: check the internet connection.",
         "Die Seite ist nicht erreichbar: Bitte die Internetverbindung pr\u00fcfen."},
        {error(SearchFailure::Refused), 0, 0,
         "Cannot reach videos.example:8408: the connection was refused",
         "videos.example:8408 ist nicht erreichbar: Die Verbindung wurde abgelehnt"},
        {error(SearchFailure::TimedOut), 0, 0,
         "Cannot reach videos.example:8408: no answer in time",
         "videos.example:8408 ist nicht erreichbar: keine Antwort in der Zeit"},
        {error(SearchFailure::HostNotFound), 0, 0,
         "Cannot reach videos.example:8408: the name was not found",
         "videos.example:8408 ist nicht erreichbar: Der Name wurde nicht gefunden"},
        {error(SearchFailure::ServiceError, 200, "Bad or unknown dev_id specified."), 0, 0,
         "The service refused the search: Bad or unknown dev_id specified.",
         "Der Dienst hat die Suche abgelehnt: Bad or unknown dev_id specified."},
        {error(SearchFailure::NotAResult), 0, 0,
         "The answer of videos.example:8408 was not a search result",
         "Die Antwort von videos.example:8408 war kein Suchergebnis"},
        {error(SearchFailure::HttpStatus, 503), 0, 0,
         "videos.example:8408 answered with HTTP status 503",
         "videos.example:8408 antwortete mit dem HTTP-Status 503"},
        {error(SearchFailure::Broken, 0, "search.xml could not be written in /tmp/k/"), 0, 0,
         "The search failed: search.xml could not be written in /tmp/k/",
         "Die Suche ist fehlgeschlagen: search.xml could not be written in /tmp/k/"},
        {error(SearchFailure::Cancelled), 0, 0, "Search cancelled", "Suche abgebrochen"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchEndText(en, c.error, c.found, c.added, 40, "cats %2"), c.english);
        EXPECT_EQ(SearchEndText(de, c.error, c.found, c.added, 40, "cats %2"), c.german);
    }
    // A source that tells its total: the videos of this search so far of it, with thousands
    // grouped; a page that brought nothing new ends the paging.
    struct Paged {
        SearchTally tally;
        const char* english;
        const char* german;
    };
    // listed is set to 4000, far from most of the other numbers, so that a mix-up would show. A
    // total of -1 means that the source tells none. The last flag sets further and nothingFurther
    // together; the case where only further holds is set by hand below.
    const auto tally = [](std::size_t found, std::size_t added, std::int64_t total,
                          std::size_t shown, bool nothingFurther) {
        SearchTally t;
        t.found = found;
        t.added = added;
        t.listed = 4000;
        t.total = total;
        t.shown = shown;
        t.further = t.nothingFurther = nothingFurther;
        return t;
    };
    // The line puts shown, the videos of this search over its pages, against total: the second row
    // found 50 on this page and still says 250 of 250. New and listed are told apart only when
    // part of the page was listed already: 100 found and 30 added leave 70. The thousands mark
    // follows the language, 1,860 or 1.860, and a total of 1 takes the singular. nothingFurther
    // wins over the numbers, whether the total is known or not.
    const Paged paged[] = {
        {tally(100, 100, 1860, 100, false), "100 of 1,860 videos for 'kde'",
         "100 von 1.860 Videos zu \u201ekde\u201c"},
        {tally(50, 50, 250, 250, false), "250 of 250 videos for 'kde'",
         "250 von 250 Videos zu \u201ekde\u201c"},
        {tally(1, 1, 1, 1, false), "1 of 1 video for 'kde'", "1 von 1 Video zu \u201ekde\u201c"},
        {tally(100, 30, 1234567, 100, false),
         "100 of 1,234,567 videos for 'kde': 30 new, 70 already listed",
         "100 von 1.234.567 Videos zu \u201ekde\u201c: 30 neu, 70 schon in der Liste"},
        {tally(100, 0, 250, 100, false), "100 of 250 videos for 'kde': 0 new, 100 already listed",
         "100 von 250 Videos zu \u201ekde\u201c: 0 neu, 100 schon in der Liste"},
        {tally(100, 0, -1, 200, true), "No more videos for 'kde'",
         "Keine weiteren Videos zu \u201ekde\u201c"},
        {tally(0, 0, 250, 250, true), "No more videos for 'kde'",
         "Keine weiteren Videos zu \u201ekde\u201c"},
    };
    // A further page of new videos none of which passed Korvana's own filters.
    SearchTally filteredAway = tally(0, 0, 250, 40, false);
    // further without nothingFurther: the page brought videos, but none was left after filtering.
    // found is 0, yet the line must not say that nothing was found or that there are no more.
    filteredAway.further = true;
    EXPECT_EQ(SearchEndText(en, error(SearchFailure::None), filteredAway, "kde"),
              "40 of 250 videos for 'kde'");
    for (const Paged& c : paged) {
        EXPECT_EQ(SearchEndText(en, error(SearchFailure::None), c.tally, "kde"), c.english);
        EXPECT_EQ(SearchEndText(de, error(SearchFailure::None), c.tally, "kde"), c.german);
    }

    // Listed links: a list without a total that has more, its gone videos, a playlist named
    // beside; the tag search says how to list an address; what is no address is refused.
    SearchTally link = tally(100, 100, -1, 100, false);
    link.linksListed = true;
    // With no total but more to come, the count gets a plus sign: 100 shown becomes 100 of 100+.
    link.more = true;
    EXPECT_EQ(SearchEndText(en, error(SearchFailure::None), link, "https://a.example/p"),
              "100 of 100+ videos for 'https://a.example/p'");
    // Now that nothing more is to come, the ordinary line returns with added and listed: 100 new
    // videos (4,000 listed). The gone videos and the playlist follow it, each after a semicolon,
    // in this order.
    link.more = false;
    link.gone = 2;
    link.playlist = "https://www.youtube.com/playlist?list=PL1";
    EXPECT_EQ(SearchEndText(en, error(SearchFailure::None), link, "x"),
              "100 new videos (4,000 listed); 2 videos gone (deleted or private); the address "
              "also names a playlist: https://www.youtube.com/playlist?list=PL1");
    // A long address is cut in the line, so that what follows it is seen.
    EXPECT_EQ(SearchEndText(en, error(SearchFailure::None), tally(0, 0, -1, 0, false),
                            "https://a.example/" + std::string(60, 'x')),
              "No videos found for 'https://a.example/xxxxxxxxxxxxxxxxxxxxx\u2026'. To list what "
              "the address points at, choose Links (any site) as the source.");
    // A short address stays whole. The hint about the Links source comes with an address: the
    // words cats %2 above find nothing either and get none.
    EXPECT_EQ(SearchEndText(en, error(SearchFailure::None), tally(0, 0, -1, 0, false),
                            "https://a.example/v"),
              "No videos found for 'https://a.example/v'. To list what the address points at, "
              "choose Links (any site) as the source.");
    SearchError notLinks = error(SearchFailure::NotLinks);
    notLinks.detail = "file:///etc/passwd";
    // For NotLinks the field httpStatus carries the kind of refusal instead of a status, and
    // detail carries the refused address. The sentence about http and https belongs to the kind
    // NotWeb.
    notLinks.httpStatus = static_cast<long>(LinkRefusal::NotWeb);
    EXPECT_EQ(SearchEndText(de, notLinks, tally(0, 0, -1, 0, false), "file:///etc/passwd"),
              "\u201efile:///etc/passwd\u201c ist keine Webadresse: Nur http- und https-Adressen "
              "werden aufgelistet.");

    // With a filter on, the line says which: a video it hides is never missed unseen.
    SearchFilters filters;
    filters.order = SearchOrder::Newest;
    EXPECT_EQ(ActiveFiltersText(en, filters), "");  // an order hides nothing
    // The tool tip names the order as well, unlike the list of active filters. It tells the
    // settings that differ from the default; with defaults alone, as in the German check below, it
    // is the bare title.
    EXPECT_EQ(FiltersToolTip(en, filters), "Order and filters \u2013 Order by: Newest");
    filters.duration = DurationFilter::Short;
    filters.published = PublishedFilter::ThisWeek;
    EXPECT_EQ(FiltersToolTip(en, filters),
              "Order and filters \u2013 Order by: Newest, Duration: Under 4 minutes, Published: "
              "This week");
    EXPECT_EQ(FiltersToolTip(de, SearchFilters{}), "Reihenfolge und Filter");
    SearchTally none = tally(0, 0, -1, 0, false);
    // The order Newest is still set in these filters but does not appear in the sentence, since it
    // cannot be the reason why nothing was found.
    none.filters = filters;
    EXPECT_EQ(SearchEndText(en, error(SearchFailure::None), none, "sport"),
              "No videos found for 'sport' with these filters (Duration: Under 4 minutes, "
              "Published: This week)");
    EXPECT_EQ(SearchEndText(de, error(SearchFailure::None), none, "sport"),
              "Keine Videos zu \u201esport\u201c mit diesen Filtern gefunden (Dauer: Unter 4 "
              "Minuten, Ver\u00f6ffentlicht: Diese Woche)");
    SearchTally some = tally(2, 2, 9, 2, false);
    some.filters.duration = DurationFilter::Short;
    EXPECT_EQ(SearchEndText(en, error(SearchFailure::None), some, "sport"),
              "2 of 9 videos for 'sport' (filters: Duration: Under 4 minutes)");
    EXPECT_EQ(SearchEndText(en, error(SearchFailure::Refused), some, "sport"),
              "Cannot reach videos.example:8408: the connection was refused");
    EXPECT_EQ(SearchingText(en, "PeerTube: framatube.org", "fsf"),
              "Searching for 'fsf' (source: PeerTube: framatube.org)\u2026");
    EXPECT_EQ(SavedText(de, "Intro.mp4", "/home/a/Videos/"),
              "\u201eIntro.mp4\u201c in /home/a/Videos/ gespeichert");
    // The numbers are asked for, saved, failed and cancelled, where the last three add up to the
    // first: 3 = 2 + 1 + 0.
    EXPECT_EQ(BatchText(en, {3, 2, 1, 0}), "2 of 3 saved; 1 failed; 0 cancelled");
    EXPECT_EQ(NoBrowserText(en, "https://v.example/w"),
              "No web browser could be started; the address is copied: https://v.example/w");
}

TEST(PlainReasonTest, CommonCausesBecomeOneSentenceAndTheRestStaysAsItCame)
{
    const UiText en(Language::English);
    const UiText de(Language::German);
    struct Case {
        const char* raw;
        const char* english;
    };
    // Where a text fits several causes, one wins: a request to sign in that also says yt-dlp is
    // too old leads to the update, not to the login. Withheld cookies do not replace the 403
    // sentence but are added after it. A status must be a number of its own and a real one: 4040
    // contains 404 and 040 resembles a status, yet both texts stay as they came. 403 is told apart
    // from 404 and 410, because a login can help. Text without a known cause is handed back
    // without an added capital or stop.
    const Case cases[] = {
        {"Unable to download API page: <urlopen error [Errno -2] Name or service not known> "
         "(caused by URLError(gaierror(-2, 'Name or service not known')))",
         "The site cannot be reached: check the internet connection."},
        {"<urlopen error [Errno 111] Connection refused>",
         "The site cannot be reached: check the internet connection."},
        {"HTTP Error 404: Not Found", "The site refused the page (HTTP status 404)."},
        {"the page answered 410 Gone", "The site refused the page (HTTP status 410)."},
        {"HTTP Error 403: Forbidden",
         "The site asks for a login (HTTP status 403): tick YouTube login and give the account."},
        {"the interpreter /nonexistent/python3 was not found",
         "The downloader's interpreter /nonexistent/python3 was not found: choose another one "
         "in the settings."},
        {"the Python module yt_dlp is missing (Debian: apt-get install yt-dlp)",
         "yt-dlp is not installed for the downloader's interpreter: update the downloader in "
         "the settings."},
        {"could not find firefox cookies database in /home/a/.mozilla/firefox",
         "The cookies chosen in the settings were not found: choose others there."},
        {"the cookies file /home/a/c.txt cannot be read",
         "The cookies chosen in the settings were not found: choose others there."},
        {"Sign in to confirm your age; yt-dlp 2023.03.04 is too old for YouTube: update the "
         "downloader in the settings",
         "yt-dlp is too old for this site: update the downloader in the settings."},
        {"HTTP Error 403: Forbidden; cookies were not sent: yt-dlp 2023.03.04 passes them on to "
         "other sites, update the downloader in the settings",
         "The site asks for a login (HTTP status 403): tick YouTube login and give the account. "
         "Cookies were not sent: this yt-dlp would pass them on to other sites; update the "
         "downloader in the settings."},
        {"this video has no form that fits in a Flash video file; choose MPEG-4",
         "this video has no form that fits in a Flash video file; choose MPEG-4"},
        {"the page offers only the sound of this video, no picture",
         "The page offers only the sound of this video, no picture: choose Audio only to keep "
         "it."},
        {"video 4040 is private", "video 4040 is private"},
        {"HTTP Error 040 (found by fuzzing)", "HTTP Error 040 (found by fuzzing)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlainReason(en, c.raw), c.english) << c.raw;
    }
    EXPECT_EQ(PlainReason(de, "HTTP Error 404: Not Found"),
              "Die Seite hat die Anfrage abgelehnt (HTTP-Status 404).");
}

// What Korvana finds itself is told by its cause, never by its English words: a German user
// reads German for a stall too; the cause's name is kept in the list and read back.
TEST(PlainReasonTest, KorvanasOwnCausesHaveASentenceInEachLanguage)
{
    const UiText en(Language::English);
    const UiText de(Language::German);
    // Collects the English sentences; insert() reports false for one already there, so two causes
    // sharing a sentence fail the test.
    std::set<std::string> seen;
    for (const FailureCause cause :
         {FailureCause::Stalled, FailureCause::ChangedOnServer, FailureCause::BadAnswer,
          FailureCause::TooLarge, FailureCause::NoVideo, FailureCause::CannotWrite,
          FailureCause::VideoGone}) {
        // All causes in the loop get the same words, stalled, so a different sentence can only
        // come from the cause. The words must not be echoed, and the German must differ from the
        // English, which catches a sentence left untranslated.
        const std::string english = PlainReason(en, cause, "stalled");
        const std::string german = PlainReason(de, cause, "stalled");
        EXPECT_NE(english, "stalled");
        EXPECT_NE(german, english) << english;
        EXPECT_TRUE(seen.insert(english).second) << english;
        // A new cause has to be known in both directions, or a stored row would lose it when the
        // list is read.
        EXPECT_EQ(CauseNamed(CauseName(cause)), cause) << CauseName(cause);
    }
    EXPECT_EQ(PlainReason(de, FailureCause::Stalled, "stalled"),
              "Der Download stockte: Der Server schickte eine Weile so gut wie nichts. Sp\u00e4ter "
              "erneut versuchen.");
    // A known cause still takes its figures from the words.
    EXPECT_EQ(PlainReason(en, FailureCause::HttpStatus, "HTTP Error 410: Gone"),
              "The site refused the page (HTTP status 410).");
    EXPECT_EQ(CauseNamed("no such cause"), FailureCause::Unknown);

    DownloadItem item;
    item.id = 3;
    item.state = DownloadState::Failed;
    item.reason = "stalled";
    item.cause = FailureCause::Stalled;
    const ParsedList read = ListFromJson(ListToJson(StoredList{4, {item}}));
    ASSERT_EQ(read.list.items.size(), 1U);
    EXPECT_EQ(read.list.items[0].cause, FailureCause::Stalled);
    // A row of an earlier version has the words alone.
    item.cause = FailureCause::Unknown;
    // With the cause Unknown, reading the list classifies the words again: 403 makes LoginNeeded.
    // The rest of the item is left as it was; at(0) throws on an empty list instead of reading
    // past its end.
    item.reason = "HTTP Error 403: Forbidden";
    EXPECT_EQ(ListFromJson(ListToJson(StoredList{4, {item}})).list.items.at(0).cause,
              FailureCause::LoginNeeded);
}

TEST(StatusTextTest, AReasonSetIntoASentenceEndsInOneStop)
{
    const UiText en(Language::English);
    const UiText de(Language::German);
    // A stop is added only if the text does not already end in a closing mark: status 1 gets one,
    // while a full stop, question mark or ellipsis is left alone. Blanks at the end go first, so a
    // stop followed by a blank is not doubled. An empty reason stays empty rather than becoming a
    // lone stop.
    const struct {
        std::string reason;
        const char* sentence;
    } cases[] = {
        {en[Text::FailIndexUnreachable],
         "The package index cannot be reached: check the internet connection."},
        {"pip exited with status 1", "pip exited with status 1."},
        {"pip exited with status 1. ", "pip exited with status 1."},
        {"Really?", "Really?"},
        {"Wait\u2026", "Wait\u2026"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sentence(c.reason), c.sentence) << c.reason;
    }
    EXPECT_EQ(UpdateFailedText(en, en[Text::FailIndexUnreachable]),
              "The update failed: The package index cannot be reached: check the internet "
              "connection. The downloader in use stays as it was.");
    for (const UiText* text : {&en, &de}) {
        // Mixes reasons that already end in a stop, as PlainReason's sentences do, with one that
        // has none, pip: no. Two stops in a row would show that one had been added blindly.
        for (const std::string& reason :
             {(*text)[Text::FailIndexUnreachable], PlainReason(*text, "Connection refused"),
              PlainReason(*text, "the Python module yt_dlp is missing"), std::string("pip: no")}) {
            EXPECT_EQ(UpdateFailedText(*text, reason).find(".."), std::string::npos) << reason;
        }
    }
    // The list's total line and the quit question read naturally in German.
    ListTotals totals;
    totals.waiting = 1;
    DownloadListWords words;
    // Only the wording of the total line is needed here; the other words stay unset. The totals
    // not set are 0, and each is printed all the same.
    words.totalLine = QString::fromStdString(de[Text::TotalLine]);
    EXPECT_EQ(TotalLineText(words, totals).toStdString(),
              "0 fertig, 0 fehlgeschlagen, 0 laufend, 1 wartend, 0 angehalten, 0 abgebrochen");
}

TEST(ListNewsTextTest, EachNewsOfTheListInOneSentence)
{
    const UiText en(Language::English);
    const UiText de(Language::German);
    struct Case {
        ListNews what;
        int count;
        const char* detail;
        const char* english;
    };
    // What detail holds differs with the kind of news: the file set aside, the system's error, the
    // path of the list or the account. count chooses between singular and plural for Dropped, 1
    // download or 3 downloads, and the rows with 0 do not print it.
    const Case cases[] = {
        {ListNews::SetAside, 0, "/d/downloads.json.damaged-20261215-101010",
         "The download list could not be read; it is kept as "
         "/d/downloads.json.damaged-20261215-101010, and a new list begins."},
        {ListNews::Dropped, 1, "", "1 old finished download left the list to keep it readable."},
        {ListNews::Dropped, 3, "", "3 old finished downloads left the list to keep it readable."},
        {ListNews::SaveFailed, 0, "No space left on device",
         "The download list cannot be saved (No space left on device); Korvana tries again every "
         "30 seconds."},
        {ListNews::Stuck, 0, "/d/downloads.json",
         "The download list /d/downloads.json cannot be read, nor moved aside: it is left as it "
         "is, and the downloads of this run are not kept."},
        {ListNews::WaitAccount, 2, "demo",
         "2 downloads wait for the password of demo: tick the login, type the password and "
         "choose Resume."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListNewsText(en, c.what, c.count, c.detail), c.english);
        EXPECT_FALSE(ListNewsText(de, c.what, c.count, c.detail).empty());
    }
    EXPECT_EQ(ListNewsText(de, ListNews::Duplicates, 2, ""),
              "2 Zeilen der Download-Liste trugen eine schon vergebene Nummer und wurden "
              "verworfen.");
}

TEST(FollowTextTest, NamesNewsAndCheckLines)
{
    const struct {
        std::string source;
        std::string words;
        std::string name;
    } names[] = {
        {"peertube:https://framatube.org", "kde", "kde"},
        {"links", "https://video.blender.org/c/blender_channel/videos",
         "PeerTube: blender_channel"},
        {"links", "https://a.example/a/someone@b.example", "PeerTube: someone"},
        {"links", "https://www.youtube.com/@blender/", "YouTube: @blender"},
        {"links", "https://vimeo.com/channels/staffpicks", "vimeo.com: staffpicks"},
    };
    for (const auto& [source, words, name] : names) {
        EXPECT_EQ(DefaultFollowName(source, words), name) << words;
    }

    const UiText english(Language::English);
    const UiText german(Language::German);
    // Entries with 0 are left out, so quiet does not appear. Only the first part says new videos;
    // the one after it gives just number and name. The flag true puts the name in quotation marks,
    // as for a search; false leaves it bare.
    const std::vector<FollowNews> news = {
        {"kde", 3, true}, {"quiet", 0, true}, {"PeerTube: Blender", 1, false}};
    EXPECT_EQ(FollowNewsText(english, news), "3 new videos for 'kde', 1 for PeerTube: Blender");
    EXPECT_EQ(FollowNewsText(german, news),
              "3 neue Videos zu \u201ekde\u201c, 1 zu PeerTube: Blender");
    EXPECT_EQ(FollowNewsText(english, {{"kde", 1, true}}), "1 new video for 'kde'");
    // With nothing new the text is empty, not a line that says zero, so a caller can test for
    // that.
    EXPECT_EQ(FollowNewsText(english, {{"kde", 0, true}}), "");

    // One line is filled step by step and earlier fields stay set, which shows the rank: problem
    // hides the counts 4 and 3, and skipped hides the problem. fresh is what is new, fetched the
    // part of it to be downloaded.
    CheckLine line;
    line.name = "kde";
    EXPECT_EQ(CheckLineText(english, line), "kde: nothing new");
    line.fresh = 4;
    line.fetched = 3;
    EXPECT_EQ(CheckLineText(english, line), "kde: 4 new, 3 to download");
    line.problem = "HTTP status 503";
    EXPECT_EQ(CheckLineText(english, line), "kde: check failed: HTTP status 503");
    line.skipped = true;
    EXPECT_NE(CheckLineText(german, line).find("nicht gepr\u00fcft"), std::string::npos);

    Follow follow;
    EXPECT_EQ(FollowCheckedText(english, follow), "not yet");
    // The failure is told together with the last good check; there was none yet, so the words for
    // not yet stand in the brackets.
    follow.problem = "HTTP status 503";
    EXPECT_EQ(FollowCheckedText(german, follow), "fehlgeschlagen (zuletzt gut: noch nicht)");
}
