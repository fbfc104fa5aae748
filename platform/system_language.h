// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace platform {

/// The user's locale name from LC_ALL, LC_MESSAGES or LANG, the first that is set and non-empty;
/// on Windows, when none is, from the display language the user chose ("de_DE").
std::string UserLocaleName();

/// The display name of a locale's language in that language, with its territory:
/// "de_AT.UTF-8" gives "Deutsch (Österreich)". The C and POSIX locales, and names that do
/// not name a language, give an empty text.
std::string LanguageDisplayName(const std::string& localeName);

}  // namespace platform
