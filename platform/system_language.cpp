// SPDX-License-Identifier: MIT
#include "platform/system_language.h"

#include <QLocale>
#include <QString>

#include <cstdlib>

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
    // Windows keeps the user's language in its own settings, not in the environment: "de_DE"
    // from the user's locale, which the rules below read as they read LANG.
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
