// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include "platform/settings.h"

namespace platform {

/// Where the choices that outlive a run are kept: $XDG_CONFIG_HOME/korvana/korvana.conf, or
/// ~/.config/korvana/korvana.conf: the source, the cookies choice, the downloader's
/// interpreter, the last save folder, the folder downloads go to without asking, the main
/// window's size, the download mode, how long
/// finished downloads are listed and the search's order and filters; never a password.
std::string SettingsFilePath();

/// The settings of this run: the defaults, then what the settings file keeps, then the
/// KORVANA_* variables over both. A missing or unreadable file leaves the defaults (and says
/// so in the log).
Settings LoadSettings();

/// The names of what the settings file keeps.
namespace setting_key {
inline constexpr const char* kSource = "source";
inline constexpr const char* kCookies = "cookies";
inline constexpr const char* kPython = "python";
inline constexpr const char* kLastFolder = "lastFolder";
inline constexpr const char* kSaveFolder = "saveFolder";
inline constexpr const char* kArchive = "archive";
inline constexpr const char* kWindowWidth = "window/width";
inline constexpr const char* kWindowHeight = "window/height";
inline constexpr const char* kDownloads = "downloads";
inline constexpr const char* kHistoryDays = "historyDays";
inline constexpr const char* kFollowHours = "followHours";
inline constexpr const char* kMaxResolution = "maxResolution";
inline constexpr const char* kSubtitleLanguages = "subtitles/languages";
inline constexpr const char* kAutomaticSubtitles = "subtitles/automatic";
inline constexpr const char* kSubtitlesBeside = "subtitles/beside";
inline constexpr const char* kEmbedMetadata = "embedMetadata";
inline constexpr const char* kWatchClipboard = "watchClipboard";
inline constexpr const char* kSearchOrder = "search/order";
inline constexpr const char* kSearchDuration = "search/duration";
inline constexpr const char* kSearchPublished = "search/published";
}  // namespace setting_key

/// Where the folder chooser first opens: the folder saved in last when it is still a folder,
/// else the user's Videos folder, else home; never the program's current directory.
std::string FirstSaveFolder(const std::string& stored, const std::string& videos,
                            const std::string& home,
                            const std::function<bool(const std::string&)>& isFolder);

/// FirstSaveFolder with the system's Videos folder and home.
std::string FirstSaveFolder(const std::string& stored);

/// The settings of this run and the one way to change those that outlive it: each change
/// takes effect in this run and is written to the settings file in its own text form, both
/// together. A change returns false when the file could not be written (the run keeps it).
class KeptSettings final {
public:
    explicit KeptSettings(Settings& settings) : m_settings(settings) {}

    const Settings& Get() const { return m_settings; }

    bool SetSource(const std::string& source);
    bool SetCookies(const std::string& cookies);
    bool SetPython(const std::string& python);
    /// The folder a download was saved in last, where the folder chooser opens.
    bool SetLastFolder(const std::string& folder);
    /// The folder downloads go to without a question; empty to ask each time.
    bool SetSaveFolder(const std::string& folder);
    /// The download archive's file; empty for Korvana's own.
    bool SetArchive(const std::string& path);
    bool SetWindowSize(int width, int height);
    /// The mode is read at start: a change applies from the next one.
    bool SetDownloads(const DownloadMode& downloads);
    bool SetHistoryDays(int days);
    bool SetFollowHours(int hours);
    bool SetMaxResolution(int lines);
    bool SetExtras(const MediaExtras& extras);
    bool SetWatchClipboard(bool watch);
    /// The order and filters of the searches, as their words ("newest", "long", "week").
    bool SetSearchChoice(const std::string& order, const std::string& duration,
                         const std::string& published);

private:
    Settings& m_settings;
};

}  // namespace platform
