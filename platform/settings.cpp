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
    std::string assume;
    Read("KORVANA_ASSUME_ONLINE", assume);
    settings.assumeOnline = assume == "1";
    settings.localeName = platform::UserLocaleName();
    return settings;
}

std::vector<std::string> CookieArguments(const std::string& cookies)
{
    if (cookies.rfind("file:", 0) == 0 && cookies.size() > 5) {
        return {"--cookies", cookies.substr(5)};
    }
    for (const char* browser : {"firefox", "chromium", "chrome"}) {
        if (cookies == std::string("browser:") + browser) {
            return {"--cookies-from-browser", browser};
        }
    }
    return {};
}

CookieOptions PrepareCookies(const std::string& cookies, const std::string& scratchFolder)
{
    CookieOptions options;
    options.arguments = CookieArguments(cookies);
    if (options.arguments.empty() || options.arguments.front() != "--cookies") {
        return options;
    }
    const std::string original = options.arguments.back();
    options.arguments.clear();
    // A cookies file is a few kilobytes; a browser's export of everything stays well below.
    constexpr std::size_t kMaxCookieBytes = 16u << 20;
    // The user's own file: a link to it is followed, as the user would expect.
    std::ifstream in(original, std::ios::binary);
    if (!in) {
        options.problem = "the cookies file " + original + " cannot be read";
        return options;
    }
    // Read in pieces up to the limit: no room is taken for a file larger than it.
    std::string text;
    char piece[64 * 1024];
    while (text.size() <= kMaxCookieBytes && in.read(piece, sizeof piece).gcount() > 0) {
        text.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    if (text.size() > kMaxCookieBytes) {
        options.problem = "the cookies file " + original + " is larger than 16 MiB";
        return options;
    }
    std::string copy = scratchFolder + "cookies-XXXXXX";
    const int fd = scratchFolder.empty() ? -1 : mkstemp(copy.data());
    if (fd < 0) {
        options.problem = "the cookies could not be copied into " + scratchFolder;
        return options;
    }
    close(fd);
    if (!platform::WriteWholeFile(copy, text)) {
        unlink(copy.c_str());
        options.problem = "the cookies could not be copied into " + scratchFolder;
        return options;
    }
    options.copy = copy;
    options.arguments = {"--cookies", copy};
    return options;
}

bool BrowserCookiesPresent(const std::string& browser, const std::string& home)
{
    namespace fs = std::filesystem;
    std::vector<std::string> roots;
    std::string file = "Cookies";
    if (browser == "firefox") {
        roots = {home + "/.mozilla/firefox", home + "/snap/firefox/common/.mozilla/firefox",
                 home + "/.var/app/org.mozilla.firefox/.mozilla/firefox"};
        file = "cookies.sqlite";
    } else if (browser == "chromium") {
        roots = {home + "/.config/chromium", home + "/snap/chromium/common/chromium",
                 home + "/.var/app/org.chromium.Chromium/config/chromium"};
    } else if (browser == "chrome") {
        roots = {home + "/.config/google-chrome",
                 home + "/.var/app/com.google.Chrome/config/google-chrome"};
    }
    // A profile is a folder right below the root; Chromium keeps the file in Network/ too.
    for (const std::string& root : roots) {
        std::error_code error;
        for (const auto& profile : fs::directory_iterator(root, error)) {
            for (const fs::path& place :
                 {profile.path() / file, profile.path() / "Network" / file}) {
                if (fs::is_regular_file(place, error)) {
                    return true;
                }
            }
        }
    }
    return false;
}
