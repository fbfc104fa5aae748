// SPDX-License-Identifier: MIT
#include "platform/system_language.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_text.h"
#endif

namespace platform {

std::string UserLocaleName()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
#ifdef _WIN32
    // Windows keeps the user's language in its own settings, not in the environment: the
    // display language (the first the user prefers), not the region format, which may well be
    // another ("de-DE" read as "de_DE", as the rules below read LANG).
    ULONG count = 0;
    ULONG size = 0;
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 1) {
        std::wstring names(size, L'\0');
        if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size) &&
            names[0] != L'\0') {
            std::string name = Utf8(std::wstring(names.c_str()));
            std::replace(name.begin(), name.end(), '-', '_');
            return name;
        }
    }
    return QLocale::system().name().toStdString();
#else
    return {};
#endif
}

std::string LanguageDisplayName(const std::string& localeName)
{
    // "de_AT.UTF-8@euro" -> "de_AT"
    std::string base = localeName.substr(0, localeName.find_first_of(".@"));
    if (base.empty() || base == "C" || base == "POSIX") {
        return {};
    }
    const QLocale locale(QString::fromStdString(base));
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
        return {};
    }
    // The locale's own nativeLanguageName() names regional variants ("Österreichisches
    // Deutsch"); the name we want starts with the base language's name.
    const QString language = QLocale(locale.language()).nativeLanguageName();
    QString name = language;
    const QString territory = locale.nativeTerritoryName();
    if (!territory.isEmpty()) {
        name += QStringLiteral(" (") + territory + QLatin1Char(')');
    }
    return name.toStdString();
}

}  // namespace platform
