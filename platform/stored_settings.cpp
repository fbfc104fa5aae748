// SPDX-License-Identifier: MIT
#include "platform/stored_settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "platform/log.h"

namespace platform {

namespace {

// Reads the settings that outlive a run and writes changes back, one INI file per user.
// LoadSettings lays the sources over each other in one Settings: system-wide files, then the
// user's own, then the environment, so a later source wins wherever it holds a usable value. The
// setters of KeptSettings change the caller's Settings through a reference and then pass the same
// value as text to Store, which writes the user's file only. The texts written there have to be
// ones that ReadFile accepts, or the choice is lost at the next start. FirstSaveFolder stands
// apart and picks a folder that exists.
QString Path()
{
    return QString::fromStdString(SettingsFilePath());
}

}  // namespace

// The tail has to stay the same as the relative name LoadSettings gives to locateAll; otherwise
// the user's own file is not recognised in that list and is read twice.
std::string SettingsFilePath()
{
    // $XDG_CONFIG_HOME, else ~/.config, the home found even without $HOME.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
           "/korvana/korvana.conf";
}

namespace {

/// Reads what one settings file keeps into stored; false when the file is unreadable.
bool ReadFile(const QString& path, Settings& stored)
{
    // A file that does not exist still has the status NoError and simply holds no keys, so false
    // means a file that is there but cannot be read or parsed.
    const QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        return false;
    }
    // An empty text counts as not set: what an earlier file or the defaults gave stays in place.
    const auto text = [&file](const char* key, std::string& value) {
        const QString kept = file.value(QLatin1String(key)).toString();
        if (!kept.isEmpty()) {
            value = kept.toStdString();
        }
    };
    text(setting_key::kSource, stored.source);
    text(setting_key::kCookies, stored.cookies);
    text(setting_key::kPython, stored.python);
    text(setting_key::kLastFolder, stored.lastFolder);
    text(setting_key::kSaveFolder, stored.saveFolder);
    text(setting_key::kArchive, stored.archive);
    text(setting_key::kSearchOrder, stored.searchOrder);
    text(setting_key::kSearchDuration, stored.searchDuration);
    text(setting_key::kSearchPublished, stored.searchPublished);
    // A word that ParseDownloadMode does not know leaves the mode as it was.
    if (const auto mode = ParseDownloadMode(
            file.value(QLatin1String(setting_key::kDownloads)).toString().toStdString())) {
        stored.downloads = *mode;
    }
    // toInt clears the flag for a missing key or a text such as "12x", which would otherwise pass
    // as 0, a value allowed here.
    bool days = false;
    const int historyDays = file.value(QLatin1String(setting_key::kHistoryDays)).toInt(&days);
    if (days && historyDays >= 0 && historyDays <= 3650) {
        stored.historyDays = historyDays;
    }
    // Whole hours from 1 to 24; 0 or 25 is passed over and the earlier value stands.
    bool hoursRead = false;
    const int followHours = file.value(QLatin1String(setting_key::kFollowHours)).toInt(&hoursRead);
    if (hoursRead && followHours >= 1 && followHours <= 24) {
        stored.followHours = followHours;
    }
    bool lines = false;
    const int cap = file.value(QLatin1String(setting_key::kMaxResolution)).toInt(&lines);
    if (lines && IsResolutionCap(cap)) {
        stored.maxResolution = cap;
    }
    stored.extras.subtitleLanguages = SubtitleLanguagesFrom(
        file.value(QLatin1String(setting_key::kSubtitleLanguages)).toString().toStdString());
    // Only the exact words "true" and "false" count. "1", "True" or a missing key leaves the flag
    // alone, so a file can switch a default off as well as on.
    const auto flag = [&file](const char* key, bool& value) {
        const QString kept = file.value(QLatin1String(key)).toString();
        if (kept == QLatin1String("true") || kept == QLatin1String("false")) {
            value = kept == QLatin1String("true");
        }
    };
    flag(setting_key::kAutomaticSubtitles, stored.extras.automaticSubtitles);
    flag(setting_key::kSubtitlesBeside, stored.extras.subtitlesBeside);
    flag(setting_key::kEmbedMetadata, stored.extras.embedMetadata);
    flag(setting_key::kWatchClipboard, stored.watchClipboard);
    // The two sizes are taken together or not at all: a width of 1200 beside a height of 0 changes
    // neither, so a size is never mixed from two files.
    bool wide = false;
    bool high = false;
    const int width = file.value(QLatin1String(setting_key::kWindowWidth)).toInt(&wide);
    const int height = file.value(QLatin1String(setting_key::kWindowHeight)).toInt(&high);
    if (wide && high && width > 0 && height > 0 && width < 100000 && height < 100000) {
        stored.windowWidth = width;
        stored.windowHeight = height;
    }
    return true;
}

}  // namespace

Settings LoadSettings()
{
    Settings stored;
    // Everyone's defaults first ($XDG_CONFIG_DIRS, /etc/xdg), then the user's own file.
    const QString own = Path();
    // locateAll also looks in the user's own config folder and lists the most important folder
    // first.
    QStringList files = QStandardPaths::locateAll(QStandardPaths::GenericConfigLocation,
                                                  QStringLiteral("korvana/korvana.conf"));
    // The own file is read separately below, because only its failure is worth a warning.
    files.removeAll(own);
    // ReadFile overwrites, so the most important file has to come last: with /etc/a before /etc/b
    // in the list, b is read first and a then wins.
    std::reverse(files.begin(), files.end());
    for (const QString& file : files) {
        ReadFile(file, stored);
    }
    if (!ReadFile(own, stored)) {
        qCWarning(lcSearch, "the settings file %s cannot be read; using the defaults",
                  SettingsFilePath().c_str());
    }
    // The environment goes last so that a variable beats the files for this run; nothing is
    // written back here.
    return Settings::FromEnvironment(std::move(stored));
}

namespace {

/// A folder named from a root: "/…", and on Windows also "C:/…", "C:\…" and "\\server\…".
bool IsAbsoluteFolder(const std::string& folder)
{
#ifdef _WIN32
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    // The third character has to be a separator, because "C:videos" is relative to the current
    // folder of that drive. The cast is needed since isalpha is undefined for negative char
    // values.
    if (folder.size() >= 3 && std::isalpha(static_cast<unsigned char>(folder[0])) != 0 &&
        folder[1] == ':' && separator(folder[2])) {
        return true;
    }
    if (!folder.empty() && folder.front() == '\\') {
        return true;
    }
#endif
    return !folder.empty() && folder.front() == '/';
}

}  // namespace

std::string FirstSaveFolder(const std::string& stored, const std::string& videos,
                            const std::string& home,
                            const std::function<bool(const std::string&)>& isFolder)
{
    // The order of the list is the order of preference.
    for (const std::string& folder : {stored, videos, home}) {
        // The absolute test comes first and keeps an empty text from isFolder: QDir takes an empty
        // path as the current directory, which exists.
        if (IsAbsoluteFolder(folder) && isFolder(folder)) {
            // The result ends with a separator, so a file name can be appended directly:
            // "/srv/videos" becomes "/srv/videos/".
            return folder.back() == '/' || folder.back() == '\\' ? folder : folder + '/';
        }
    }
    // Reached when none of the three is an absolute, existing folder; the root also ends with '/'.
    return "/";
}

std::string FirstSaveFolder(const std::string& stored)
{
    return FirstSaveFolder(
        stored, QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toStdString(),
        QDir::homePath().toStdString(),
        [](const std::string& folder) { return QDir(QString::fromStdString(folder)).exists(); });
}

namespace {

/// Writes the keys' texts to the settings file in one go.
bool Store(std::initializer_list<std::pair<const char*, std::string>> values)
{
    // Opens the user's own file, never a system-wide one, whichever of them the current value came
    // from.
    QSettings file(Path(), QSettings::IniFormat);
    for (const auto& [key, value] : values) {
        file.setValue(QLatin1String(key), QString::fromStdString(value));
    }
    // setValue changes only memory. sync writes it out now, and only after it does status tell
    // whether the write worked.
    file.sync();
    if (file.status() != QSettings::NoError) {
        // Only the first key stands for the whole group in the log, so the list must not be empty;
        // the values are left out.
        qCWarning(lcSearch, "the settings file %s cannot be written (%s)",
                  SettingsFilePath().c_str(), values.begin()->first);
        return false;
    }
    return true;
}

}  // namespace

bool KeptSettings::SetSource(const std::string& source)
{
    m_settings.source = source;
    return Store({{setting_key::kSource, source}});
}

bool KeptSettings::SetCookies(const std::string& cookies)
{
    m_settings.cookies = cookies;
    return Store({{setting_key::kCookies, cookies}});
}

bool KeptSettings::SetPython(const std::string& python)
{
    m_settings.python = python;
    return Store({{setting_key::kPython, python}});
}

bool KeptSettings::SetLastFolder(const std::string& folder)
{
    m_settings.lastFolder = folder;
    return Store({{setting_key::kLastFolder, folder}});
}

bool KeptSettings::SetSaveFolder(const std::string& folder)
{
    m_settings.saveFolder = folder;
    return Store({{setting_key::kSaveFolder, folder}});
}

bool KeptSettings::SetArchive(const std::string& path)
{
    m_settings.archive = path;
    return Store({{setting_key::kArchive, path}});
}

// Both sizes go into one Store call because ReadFile takes them only as a pair, each from 1 to
// 99999.
bool KeptSettings::SetWindowSize(int width, int height)
{
    m_settings.windowWidth = width;
    m_settings.windowHeight = height;
    return Store({{setting_key::kWindowWidth, std::to_string(width)},
                  {setting_key::kWindowHeight, std::to_string(height)}});
}

bool KeptSettings::SetDownloads(const DownloadMode& downloads)
{
    m_settings.downloads = downloads;
    // The text has to be one that ParseDownloadMode reads back.
    return Store({{setting_key::kDownloads, DownloadModeText(downloads)}});
}

bool KeptSettings::SetMaxResolution(int lines)
{
    // A number that is no valid cap becomes 0, and that 0, not the caller's number, is also what
    // gets written.
    m_settings.maxResolution = IsResolutionCap(lines) ? lines : 0;
    return Store({{setting_key::kMaxResolution, std::to_string(m_settings.maxResolution)}});
}

bool KeptSettings::SetExtras(const MediaExtras& extras)
{
    m_settings.extras = extras;
    // The same two words that ReadFile looks for; any other spelling would be ignored at the next
    // start.
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    return Store(
        {{setting_key::kSubtitleLanguages, SubtitleLanguagesText(extras.subtitleLanguages)},
         {setting_key::kAutomaticSubtitles, flag(extras.automaticSubtitles)},
         {setting_key::kSubtitlesBeside, flag(extras.subtitlesBeside)},
         {setting_key::kEmbedMetadata, flag(extras.embedMetadata)}});
}

bool KeptSettings::SetWatchClipboard(bool watch)
{
    m_settings.watchClipboard = watch;
    return Store({{setting_key::kWatchClipboard, watch ? "true" : "false"}});
}

// hours has to be from 1 to 24 to be taken up again by ReadFile.
bool KeptSettings::SetFollowHours(int hours)
{
    m_settings.followHours = hours;
    return Store({{setting_key::kFollowHours, std::to_string(hours)}});
}

// days has to be from 0 to 3650 to be taken up again by ReadFile.
bool KeptSettings::SetHistoryDays(int days)
{
    m_settings.historyDays = days;
    return Store({{setting_key::kHistoryDays, std::to_string(days)}});
}

bool KeptSettings::SetSearchChoice(const std::string& order, const std::string& duration,
                                   const std::string& published)
{
    m_settings.searchOrder = order;
    m_settings.searchDuration = duration;
    m_settings.searchPublished = published;
    return Store({{setting_key::kSearchOrder, order},
                  {setting_key::kSearchDuration, duration},
                  {setting_key::kSearchPublished, published}});
}

}  // namespace platform
