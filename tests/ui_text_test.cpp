// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/system_language.h"
#include "shell/download_queue.h"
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
    EXPECT_EQ(de[Text::SelectDirectory], "Ordner zum speichern auswählen");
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
