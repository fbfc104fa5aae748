// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// How downloads run: "window" (the main window hidden, one progress window per video, one
/// after the other) or "list" (a download list inside the main window, parallel at once).
struct DownloadMode {
    static constexpr int kMinParallel = 1;
    static constexpr int kMaxParallel = 10;
    static constexpr int kDefaultParallel = 3;
    bool list = false;
    int parallel = kDefaultParallel;
    bool operator==(const DownloadMode&) const = default;
};

/// "window", "list" or "list:N" with N from 1 to 10; nothing for anything else.
std::optional<DownloadMode> ParseDownloadMode(std::string_view text);
/// The form ParseDownloadMode reads: "window", or "list:N".
std::string DownloadModeText(const DownloadMode& mode);

/// What one run of Korvana is told by its surroundings, read once at start and handed on;
/// nothing deeper down asks the environment again.
/// The interpreter the downloader runs with unless told otherwise: /usr/bin/python3; on
/// Windows the first python.exe on PATH that is a real one (not the Store's stand-in), else
/// the Python launcher py.exe, which runs the newest Python 3.
std::string DefaultPython();
/// Whether the default interpreter is the user's to install (on Windows), not the system's.
bool PythonIsTheUsers();
/// The interpreter inside a virtual environment: bin/python3, or Scripts/python.exe on Windows.
std::string EnvironmentPython(const std::string& environmentFolder);

/// The highest resolutions an MPEG-4 download can be held to, by the shorter side.
inline constexpr int kResolutionCaps[] = {2160, 1440, 1080, 720, 480, 360};
/// Whether the value is one of them, or 0 for any.
bool IsResolutionCap(int lines);

/// What a saved video takes besides its picture and sound.
struct MediaExtras {
    /// The subtitle languages wanted, as the sites name them ("en", "de", "pt-BR"), first
    /// wanted first; none by default.
    std::vector<std::string> subtitleLanguages;
    bool automaticSubtitles = false;  ///< the site's machine-made subtitles where it has no own
    bool subtitlesBeside = false;     ///< written beside the video instead of into it
    /// The title, artist, date, description, chapters and cover, into MPEG-4 and sound files.
    bool embedMetadata = true;
    bool operator==(const MediaExtras&) const = default;
};

/// The most subtitle languages a download asks for.
inline constexpr std::size_t kMostSubtitleLanguages = 10;
/// The languages a text names, blanks or commas between them ("en, de pt-BR"): each a language
/// code of letters, digits and hyphens, at most 20 characters, starting with a letter, each
/// once; anything else is left out, and so is every one past kMostSubtitleLanguages.
std::vector<std::string> SubtitleLanguagesFrom(std::string_view text);
/// The languages as the settings file and the dialog write them: "en, de".
std::string SubtitleLanguagesText(const std::vector<std::string>& languages);

struct Settings {
    std::string apiHost = "127.0.0.1:8408";  ///< host[:port] of the tag-search endpoint
    std::string developerKey = "KorvanaDemo";
    std::string python = DefaultPython();  ///< interpreter that runs the downloader
    bool assumeOnline = false;             ///< skip the no-connection question
    std::string localeName;                ///< from LC_ALL, LC_MESSAGES or LANG
    /// Where searches go: "api2" (the tag search at apiHost), "peertube:BASE" or "youtube".
    /// The source tree's runs search the local demo; on Windows, where nobody runs the demo
    /// and no system-wide file sets it, every public PeerTube instance through SepiaSearch.
#ifdef _WIN32
    std::string source = "peertube:https://sepiasearch.org";
#else
    std::string source = "api2";
#endif
    /// The cookies the downloader and the YouTube search send: "file:PATH" (a Netscape
    /// cookies file), "browser:NAME" (firefox, chromium or chrome), or empty for none.
    std::string cookies;
    /// Kept between runs only (no variable): the folder a download was saved in last, and the
    /// main window's inner size (0 for the default).
    std::string lastFolder;
    /// Kept between runs only: the folder every download goes to without asking; empty to ask
    /// for the folder each time.
    std::string saveFolder;
    /// Kept between runs only: the download archive list mode notes saved videos in (one the
    /// user keeps for yt-dlp's --download-archive, read and appended, never rewritten); empty
    /// for Korvana's own beside the list.
    std::string archive;
    /// KORVANA_PIP_INDEX: the package index the downloader update asks (a mirror, or a test's
    /// index on loopback); empty for the Python Package Index.
    std::string packageIndex;
    /// KORVANA_OPENER: the program that shows an address or a folder with the desktop's own
    /// choice of browser or file manager; its exit status says whether it found one.
    /// Empty on Windows: the system's own choice, asked through Qt.
#ifdef _WIN32
    std::string opener;
#else
    std::string opener = "xdg-open";
#endif
    int windowWidth = 0;
    int windowHeight = 0;
    /// KORVANA_DOWNLOADS: window (the default) or list[:N].
    DownloadMode downloads;
    /// How many days a finished download stays in the download list's history.
    int historyDays = 7;
    /// Kept between runs only: the highest resolution an MPEG-4 download takes, in lines of its
    /// shorter side (one of kResolutionCaps); 0 for any.
    int maxResolution = 0;
    /// Kept between runs only: subtitles, and whether title, chapters and cover go into files.
    MediaExtras extras;
    /// Kept between runs only: addresses copied anywhere are listed as links (off by default).
    bool watchClipboard = false;
    /// Hours between two looks for new videos of the follows (1 to 24).
    int followHours = 6;
    /// Kept between runs only: the order and filters searches go with, as words ("newest",
    /// "long", "week"); empty for the source's own order and no filter.
    std::string searchOrder;
    std::string searchDuration;
    std::string searchPublished;

    /// KORVANA_API_HOST, KORVANA_DEVELOPER_KEY, KORVANA_PYTHON, KORVANA_ASSUME_ONLINE=1,
    /// KORVANA_SOURCE, KORVANA_COOKIES, KORVANA_DOWNLOADS and the locale variables over base; an
    /// unset or empty variable keeps base's value.
    static Settings FromEnvironment(Settings base);
    static Settings FromEnvironment()
    {
        return FromEnvironment(Settings());
    }
};
