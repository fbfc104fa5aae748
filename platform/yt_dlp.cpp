// SPDX-License-Identifier: MIT
#include "platform/yt_dlp.h"

#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/child_process.h"
#include "platform/files.h"

#ifdef _WIN32
#include "platform/windows_text.h"
#endif

// Answers what is asked before yt-dlp is run: which version an interpreter has, whether it is
// recent enough, and which cookie options fit the user's setting. YtDlpVersion returns text in the
// form that ParseYtDlpVersion splits into numbers for TooOldForYouTube to compare. PrepareCookies
// starts from CookieArguments and swaps the user's cookies file for a private copy, while browser
// options pass through unchanged. BrowserCookiesPresent only looks for the store's file and does
// not open it.
std::optional<YtDlpVersionParts> ParseYtDlpVersion(const std::string& version)
{
    int year = 0;
    int month = 0;
    int day = 0;
    // Three numbers are enough and what follows is ignored, so "2023.03.04.1" gives 2023, 3, 4;
    // "2023.03" fills only two and is no version.
    if (std::sscanf(version.c_str(), "%d.%d.%d", &year, &month, &day) != 3) {
        return std::nullopt;
    }
    return YtDlpVersionParts{year, month, day};
}

bool TooOldForYouTube(const std::string& version)
{
    const auto parts = ParseYtDlpVersion(version);
    // Tuples compare from the left: 2024.8.1 is newer than 2024.7.25 because the month decides
    // before the day is looked at.
    return !parts || *parts < kOldestForYouTube;
}

std::string YtDlpVersion(const std::string& python)
{
    // Nothing sets this flag, so the step is not cancelled from here and the time limit bounds the
    // wait.
    const std::atomic<bool> never{false};
    const platform::StepResult step =
        platform::RunStep({python, "-c", "import yt_dlp.version as v; print(v.__version__)"}, {},
                          never, std::chrono::seconds(15), false);
    if (!step.succeeded) {
        return {};
    }
    std::string version = step.output;
    while (!version.empty() && (version.back() == '\n' || version.back() == ' ')) {
        version.pop_back();
    }
    // Output of more than one line is not taken for a version.
    return version.find('\n') == std::string::npos ? version : std::string();
}

std::vector<std::string> CookieArguments(const std::string& cookies)
{
    // "file:" with no path after it falls through and gives no options.
    if (cookies.rfind("file:", 0) == 0 && cookies.size() > 5) {
        return {"--cookies", cookies.substr(5)};
    }
    for (const char* browser : kCookieBrowsers) {
        // Only the listed names match, so no other text from the setting reaches the command line
        // as a browser.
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
    // From here on a failure returns a problem and no arguments, so the user's own path is not
    // handed to yt-dlp.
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
    // The last, short read fails the stream but still has a count, so its bytes are kept: 100 KiB
    // arrive as 64, then 36, then nothing. The text can pass the limit by one piece at most, which
    // is how the check below notices a file that is too large.
    while (text.size() <= kMaxCookieBytes && in.read(piece, sizeof piece).gcount() > 0) {
        text.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    if (text.size() > kMaxCookieBytes) {
        options.problem = "the cookies file " + original + " is larger than 16 MiB";
        return options;
    }
    const std::string copy =
        scratchFolder.empty() ? std::string() : platform::NewPrivateFile(scratchFolder, "cookies-");
    if (copy.empty()) {
        options.problem = "the cookies could not be copied into " + scratchFolder;
        return options;
    }
    if (!platform::WriteWholeFile(copy, text)) {
        // A partly written copy is removed here, because options.copy is still empty and the
        // caller would not know of it.
        platform::RemoveFile(copy);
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
    // A browser not named below leaves this empty, and the answer is then false.
    std::vector<std::string> roots;
    std::string file = "Cookies";
#ifdef _WIN32
    // Where the browsers keep their profiles on Windows; home is not needed there.
    static_cast<void>(home);
    const std::string local = platform::EnvironmentValue("LOCALAPPDATA");
    const std::string roaming = platform::EnvironmentValue("APPDATA");
    if (browser == "firefox") {
        roots = {roaming + "/Mozilla/Firefox/Profiles"};
        file = "cookies.sqlite";
    } else if (browser == "chromium") {
        roots = {local + "/Chromium/User Data"};
    } else if (browser == "chrome") {
        roots = {local + "/Google/Chrome/User Data"};
    }
#else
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
#endif
    // A profile is a folder right below the root; Chromium keeps the file in Network/ too.
    for (const std::string& root : roots) {
        // A root that does not exist only sets the error and gives no entries, so the search goes
        // on with the next one.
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
