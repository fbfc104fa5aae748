// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/system_language.h"
#include "shell/download_queue.h"
#include "shell/status_text.h"
#include "shell/ui_text.h"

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
    for (std::size_t i = 0; i < static_cast<std::size_t>(Text::Count); ++i) {
        EXPECT_FALSE(en[static_cast<Text>(i)].empty()) << i;
        EXPECT_FALSE(de[static_cast<Text>(i)].empty()) << i;
    }
}

TEST(FailureAdviceTest, SixPiecesWithLineFeedCarriageReturnBreaks)
{
    EXPECT_EQ(BuildFailureAdvice(UiText(Language::English)),
              "Possible reasons:\n\r\n\r"
              "* Video no longer exists.\n\r"
              "* Video requires age confirmation but you did not provide an account.\n\r"
              "* You provided the account data, but it is not valid.\n\r"
              "* The connection was cut suddenly for some reason.\n\r"
              "* YouTube changed their system, and this program version no longer works.\n\r");
    const std::string german = BuildFailureAdvice(UiText(Language::German));
    EXPECT_EQ(german.rfind("Mögliche Ursachen:\n\r\n\r* Das angeforderte Video existiert", 0), 0u);
    EXPECT_EQ(german.substr(german.size() - 38), "* YouTube hat das System verändert.\n\r");
}

// Each outcome has its own line in the status bar, in both languages.
TEST(StatusTextTest, EachOutcomeHasItsLineInBothLanguages)
{
    const UiText en(Language::English);
    const UiText de(Language::German);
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
        std::size_t added;
        const char* english;
        const char* german;
    };
    const Case cases[] = {
        {error(SearchFailure::None), 12, "12 new videos (40 listed)",
         "12 neue Videos (40 in der Liste)"},
        {error(SearchFailure::None), 0, "No videos found for 'cats %2'",
         "Keine Videos zu \u201ecats %2\u201c gefunden"},
        {error(SearchFailure::Refused), 0,
         "Cannot reach videos.example:8408: the connection was refused",
         "videos.example:8408 ist nicht erreichbar: Die Verbindung wurde abgelehnt"},
        {error(SearchFailure::TimedOut), 0, "Cannot reach videos.example:8408: no answer in time",
         "videos.example:8408 ist nicht erreichbar: keine Antwort in der Zeit"},
        {error(SearchFailure::HostNotFound), 0,
         "Cannot reach videos.example:8408: the name was not found",
         "videos.example:8408 ist nicht erreichbar: Der Name wurde nicht gefunden"},
        {error(SearchFailure::ServiceError, 200, "Bad or unknown dev_id specified."), 0,
         "The service refused the search: Bad or unknown dev_id specified.",
         "Der Dienst hat die Suche abgelehnt: Bad or unknown dev_id specified."},
        {error(SearchFailure::NotAResult), 0,
         "The answer of videos.example:8408 was not a search result",
         "Die Antwort von videos.example:8408 war kein Suchergebnis"},
        {error(SearchFailure::HttpStatus, 503), 0,
         "videos.example:8408 answered with HTTP status 503",
         "videos.example:8408 antwortete mit dem HTTP-Status 503"},
        {error(SearchFailure::Broken, 0, "python3 could not be started"), 0,
         "The search failed: python3 could not be started",
         "Die Suche ist fehlgeschlagen: python3 could not be started"},
        {error(SearchFailure::Cancelled), 0, "Search cancelled", "Suche abgebrochen"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchEndText(en, c.error, c.added, 40, "cats %2"), c.english);
        EXPECT_EQ(SearchEndText(de, c.error, c.added, 40, "cats %2"), c.german);
    }
    EXPECT_EQ(SearchingText(en, "PeerTube: framatube.org", "fsf"),
              "Searching PeerTube: framatube.org for 'fsf'\u2026");
    EXPECT_EQ(SavedText(de, "Intro.mp4", "/home/a/Videos/"),
              "\u201eIntro.mp4\u201c in /home/a/Videos/ gespeichert");
    EXPECT_EQ(BatchText(en, {3, 2, 1, 0}), "2 of 3 saved; 1 failed; 0 cancelled");
    EXPECT_EQ(NoBrowserText(en, "https://v.example/w"),
              "No web browser could be started; the address is copied: https://v.example/w");
}
