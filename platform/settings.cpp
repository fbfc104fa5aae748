// SPDX-License-Identifier: MIT
#include "platform/settings.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#ifdef _WIN32
#include "platform/windows_text.h"
#endif

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/system_language.h"

namespace {

// Turns text from outside into the values a run works with, and some of them back into text.
// FromEnvironment lays the environment's variables over the settings it is given, passing the text
// for downloads through ParseDownloadMode before it is taken. The parsers for subtitle languages
// and the download mode each have a counterpart that writes the form they read, so a value can go
// out as text and come back. The interpreter helpers come in two sets, chosen by platform when
// compiling.
void Read(const char* name, std::string& value)
{
    const char* text = std::getenv(name);
    if (text != nullptr && *text != '\0') {
        value = text;
    }
}

}  // namespace

#ifdef _WIN32
bool PythonIsTheUsers()
{
    return true;
}

std::string DefaultPython()
{
    const std::string path = platform::EnvironmentValue("PATH");
    // At the last folder find gives npos, which min clamps to the size, so start becomes size + 1
    // and the loop ends. An empty PATH yields one empty folder, which is skipped.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find(';', start), path.size());
        std::string folder = path.substr(start, end - start);
        start = end + 1;
        // Slashes are made alike first, so that the checks for "/WindowsApps" and for a trailing
        // slash need to know only one form.
        for (char& c : folder) {
            c = c == '\\' ? '/' : c;
        }
        // The Store's python.exe only offers to install Python.
        if (folder.empty() || folder.find("/WindowsApps") != std::string::npos) {
            continue;
        }
        const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + "python.exe";
        if (platform::FileSize(candidate) >= 0) {
            return candidate;
        }
    }
    return platform::CanRun("py.exe") ? "py.exe" : "python.exe";
}

std::string EnvironmentPython(const std::string& environmentFolder)
{
    return environmentFolder + "/Scripts/python.exe";
}
#else
std::string EnvironmentPython(const std::string& environmentFolder)
{
    return environmentFolder + "/bin/python3";
}

std::string DefaultPython()
{
    return "/usr/bin/python3";
}

bool PythonIsTheUsers()
{
    return false;
}
#endif

Settings Settings::FromEnvironment(Settings base)
{
    Settings settings = std::move(base);
    Read("KORVANA_API_HOST", settings.apiHost);
    Read("KORVANA_DEVELOPER_KEY", settings.developerKey);
    Read("KORVANA_PYTHON", settings.python);
    Read("KORVANA_SOURCE", settings.source);
    Read("KORVANA_COOKIES", settings.cookies);
    Read("KORVANA_PIP_INDEX", settings.packageIndex);
    Read("KORVANA_OPENER", settings.opener);
    std::string downloads;
    Read("KORVANA_DOWNLOADS", downloads);
    // Text that does not parse, the empty text of an unset variable included, leaves base's mode
    // in place.
    if (const auto mode = ParseDownloadMode(downloads)) {
        settings.downloads = *mode;
    }
    std::string assume;
    Read("KORVANA_ASSUME_ONLINE", assume);
    settings.assumeOnline = assume == "1";
    settings.localeName = platform::UserLocaleName();
    return settings;
}

bool IsResolutionCap(int lines)
{
    return lines == 0 || std::find(std::begin(kResolutionCaps), std::end(kResolutionCaps), lines) !=
                             std::end(kResolutionCaps);
}

std::vector<std::string> SubtitleLanguagesFrom(std::string_view text)
{
    std::vector<std::string> languages;
    std::size_t at = 0;
    // In "en, de" the comma ends "en", the blank right after it gives an empty word that is
    // dropped, and "de" follows. Only accepted words count towards the limit, not rejected or
    // repeated ones.
    while (at < text.size() && languages.size() < kMostSubtitleLanguages) {
        const std::size_t end = std::min(text.find_first_of(", \t\n", at), text.size());
        const std::string_view word = text.substr(at, end - at);
        at = end + 1;
        // The casts matter: isalpha and isalnum are undefined for a negative char, which a UTF-8
        // byte can be.
        const bool code = !word.empty() && word.size() <= 20 &&
                          std::isalpha(static_cast<unsigned char>(word[0])) &&
                          std::all_of(word.begin(), word.end(), [](char c) {
                              return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
                          });
        if (code && std::find(languages.begin(), languages.end(), word) == languages.end()) {
            languages.emplace_back(word);
        }
    }
    return languages;
}

std::string SubtitleLanguagesText(const std::vector<std::string>& languages)
{
    std::string text;
    for (const std::string& language : languages) {
        text.append(text.empty() ? "" : ", ").append(language);
    }
    return text;
}

std::optional<DownloadMode> ParseDownloadMode(std::string_view text)
{
    if (text == "window") {
        return DownloadMode{};
    }
    if (text == "list") {
        return DownloadMode{true, DownloadMode::kDefaultParallel};
    }
    constexpr std::string_view kList = "list:";
    // At most two characters may follow the colon, so the sum below stays under 100 and cannot
    // overflow.
    if (text.substr(0, kList.size()) != kList || text.size() == kList.size() ||
        text.size() > kList.size() + 2) {
        return std::nullopt;
    }
    int parallel = 0;
    for (const char c : text.substr(kList.size())) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // For "list:10" this goes 0, 1, 10; "list:07" gives 7, while "list:0" and "list:11" fail
        // the range check below.
        parallel = parallel * 10 + (c - '0');
    }
    if (parallel < DownloadMode::kMinParallel || parallel > DownloadMode::kMaxParallel) {
        return std::nullopt;
    }
    return DownloadMode{true, parallel};
}

// Window mode drops the parallel count: a mode with list false and parallel 5 is written as
// "window" and read back with the default 3.
std::string DownloadModeText(const DownloadMode& mode)
{
    return mode.list ? "list:" + std::to_string(mode.parallel) : "window";
}
