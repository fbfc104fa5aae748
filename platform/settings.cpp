// SPDX-License-Identifier: MIT
#include "platform/settings.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/files.h"
#include "platform/system_language.h"

namespace {

void Read(const char* name, std::string& value)
{
    const char* text = std::getenv(name);
    if (text != nullptr && *text != '\0') {
        value = text;
    }
}

}  // namespace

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
    std::string assume;
    Read("KORVANA_ASSUME_ONLINE", assume);
    settings.assumeOnline = assume == "1";
    settings.localeName = platform::UserLocaleName();
    return settings;
}
