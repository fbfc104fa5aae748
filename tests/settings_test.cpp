// SPDX-License-Identifier: MIT
// Each setting that outlives a run is changed in one place: the run's copy and the file's text
// together, read back by the next start as it was given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/stored_settings.h"

namespace {

// Each test gets a fresh settings folder through XDG_CONFIG_HOME, so that neither the settings of
// whoever runs the tests nor those left by another test are read or overwritten.
class KeptSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = platform::MakePrivateFolder("/tmp");
        ASSERT_FALSE(m_home.empty());
        setenv("XDG_CONFIG_HOME", m_home.c_str(), 1);
        // A value from the shell that runs the tests could otherwise stand in for the stored one.
        for (const char* name :
             {"KORVANA_SOURCE", "KORVANA_COOKIES", "KORVANA_PYTHON", "KORVANA_DOWNLOADS"}) {
            unsetenv(name);
        }
    }
    void TearDown() override { platform::RemoveTree(m_home); }

    std::string m_home;
};

}  // namespace

TEST_F(KeptSettingsTest, EachKeyIsKeptInTheRunAndReadBackByTheNextStart)
{
    // A row pairs one setter with a check of what it should change. The texts hold what might
    // upset a file of keys and values: an equals sign, spaces, a semicolon and a letter outside
    // ASCII.
    const struct {
        const char* name;
        std::function<bool(platform::KeptSettings&)> change;
        std::function<bool(const Settings&)> holds;
    } keys[] = {
        {"source", [](auto& k) { return k.SetSource("peertube:https://v.example"); },
         [](const Settings& s) { return s.source == "peertube:https://v.example"; }},
        {"cookies", [](auto& k) { return k.SetCookies("file:/home/a/c = d.txt"); },
         [](const Settings& s) { return s.cookies == "file:/home/a/c = d.txt"; }},
        {"interpreter", [](auto& k) { return k.SetPython("/opt/py thon/bin/python3"); },
         [](const Settings& s) { return s.python == "/opt/py thon/bin/python3"; }},
        {"last folder", [](auto& k) { return k.SetLastFolder("/home/a/Vidéos;x/"); },
         [](const Settings& s) { return s.lastFolder == "/home/a/Vidéos;x/"; }},
        {"save folder", [](auto& k) { return k.SetSaveFolder("/home/a/Vidéos;x/"); },
         [](const Settings& s) { return s.saveFolder == "/home/a/Vidéos;x/"; }},
        {"archive", [](auto& k) { return k.SetArchive("/home/a/yt-dlp archive.txt"); },
         [](const Settings& s) { return s.archive == "/home/a/yt-dlp archive.txt"; }},
        {"window size", [](auto& k) { return k.SetWindowSize(1024, 700); },
         [](const Settings& s) { return s.windowWidth == 1024 && s.windowHeight == 700; }},
        {"download mode",
         [](auto& k) {
             return k.SetDownloads(DownloadMode{true, 5});
         },
         [](const Settings& s) {
             return s.downloads == DownloadMode{true, 5};
         }},
        {"history days", [](auto& k) { return k.SetHistoryDays(30); },
         [](const Settings& s) { return s.historyDays == 30; }},
        {"highest resolution", [](auto& k) { return k.SetMaxResolution(720); },
         [](const Settings& s) { return s.maxResolution == 720; }},
        {"clipboard", [](auto& k) { return k.SetWatchClipboard(true); },
         [](const Settings& s) { return s.watchClipboard; }},
        {"extras",
         [](auto& k) {
             return k.SetExtras(MediaExtras{{"en", "pt-BR"}, true, true, false});
         },
         [](const Settings& s) {
             return s.extras == MediaExtras{{"en", "pt-BR"}, true, true, false};
         }},
        {"order and filters", [](auto& k) { return k.SetSearchChoice("newest", "long", "week"); },
         [](const Settings& s) {
             return s.searchOrder == "newest" && s.searchDuration == "long" &&
                    s.searchPublished == "week";
         }},
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        Settings run = platform::LoadSettings();
        // The value must not be there beforehand, or the row would prove nothing about its setter.
        // As the file gathers the changes of earlier rows, this also finds a setter that writes to
        // a second key: last folder and save folder use the same path, so SetLastFolder changing
        // both would fail at the save folder row.
        EXPECT_FALSE(key.holds(run));
        platform::KeptSettings kept(run);
        EXPECT_TRUE(key.change(kept));
        EXPECT_TRUE(key.holds(kept.Get()));
        // A new load stands for the next start; checking kept alone would not notice a change that
        // stayed in memory.
        EXPECT_TRUE(key.holds(platform::LoadSettings()));
    }
    // Every key is still there: one change never takes another's.
    const Settings next = platform::LoadSettings();
    for (const auto& key : keys) {
        EXPECT_TRUE(key.holds(next)) << key.name;
    }
}

// A code is taken whole or refused whole. Commas and spaces part the codes but a semicolon does
// not, so "en;rm" is one bad code, not en followed by rm. The list keeps the order of first
// mention and stops at ten, and a code of 21 letters is dropped, not shortened.
TEST(SubtitleLanguagesTest, CodesAreTakenOnceAndNothingElse)
{
    const struct {
        const char* text;
        std::vector<std::string> languages;
    } cases[] = {
        {"", {}},
        {"en, de  pt-BR,,en", {"en", "de", "pt-BR"}},
        {"../etc en;rm 1x de", {"de"}},
        {"a b c d e f g h i j k l", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
        {"abcdefghijklmnopqrstu en", {"en"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SubtitleLanguagesFrom(c.text), c.languages) << c.text;
    }
    EXPECT_EQ(SubtitleLanguagesText({"en", "pt-BR"}), "en, pt-BR");
}

TEST_F(KeptSettingsTest, AFileThatCannotBeWrittenIsSaidAndTheRunKeepsTheChoice)
{
    // The settings folder is a file: nothing can be written under it.
    platform::WriteWholeFile(m_home + "korvana", "not a folder");
    Settings run;
    platform::KeptSettings kept(run);
    EXPECT_FALSE(kept.SetSource("youtube"));
    // The choice is made in memory whether or not the write succeeds; the false returned above is
    // what tells the caller that it was not stored.
    EXPECT_EQ(kept.Get().source, "youtube");
}
