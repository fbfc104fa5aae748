// SPDX-License-Identifier: MIT
#include "platform/yt_dlp.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/child_process.h"
#include "platform/files.h"

#ifdef _WIN32
#include "platform/windows_text.h"
#endif

// Learns what a Python's yt-dlp can do and prepares what it is handed: a JavaScript runtime and
// the cookie arguments. Version questions are answered by short child processes run through
// RunStep with a time limit, and the caller waits for them. FindJsRuntime holds the search rules
// and gets its file test and version probe as functions; JsRuntimeFor supplies the real ones.
// CookieArguments turns the stored choice into arguments, and PrepareCookies then replaces a
// cookies file by a private copy. Failures come back as empty results or as a problem text.
std::optional<YtDlpVersionParts> ParseYtDlpVersion(const std::string& version)
{
    int year = 0;
    int month = 0;
    int day = 0;
    // Only the first three numbers are needed and what follows is ignored: "2024.08.06.1234" gives
    // {2024, 8, 6}, since %d reads "08" as decimal.
    if (std::sscanf(version.c_str(), "%d.%d.%d", &year, &month, &day) != 3) {
        return std::nullopt;
    }
    return YtDlpVersionParts{year, month, day};
}

bool TooOldForYouTube(const std::string& version)
{
    const auto parts = ParseYtDlpVersion(version);
    // A version that cannot be parsed counts as too old, and so does the empty text YtDlpVersion
    // returns when it fails.
    return !parts || *parts < kOldestForYouTube;
}

std::string YtDlpVersion(const std::string& python)
{
    // RunStep takes a flag to watch for cancelling; this one stays false, so the time limit is
    // what bounds the wait.
    const std::atomic<bool> never{false};
    // Importing only the version module through this same interpreter asks about the yt-dlp that
    // it would itself import.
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
    // A version is one line; when a line break is left inside, something else was printed too and
    // the answer is not used.
    return version.find('\n') == std::string::npos ? version : std::string();
}

namespace {

/// "20.11.1" as numbers, as far as it goes: {20, 11, 1}; a part that is no number ends it.
std::vector<int> VersionNumbers(const std::string& version)
{
    std::vector<int> numbers;
    std::size_t at = 0;
    // At most four parts are read, which is enough to compare with the three of RuntimeKind.
    while (at < version.size() && numbers.size() < 4) {
        int number = 0;
        std::size_t digits = 0;
        // Six digits at most keep the number below 1000000, so it cannot overflow an int.
        while (at < version.size() && version[at] >= '0' && version[at] <= '9' && digits < 6) {
            number = number * 10 + (version[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0) {
            break;
        }
        numbers.push_back(number);
        // Anything but a dot ends the version: "20.11.1-rc" gives {20, 11, 1}.
        if (at >= version.size() || version[at] != '.') {
            break;
        }
        ++at;
    }
    // "20" is 20.0.0, as yt-dlp reads it.
    if (!numbers.empty()) {
        // Vectors compare item by item and a shorter one is less when the rest is equal: without
        // the zeros {20} would be older than {20, 0, 0}. No numbers at all stays empty, so the
        // caller can tell it from version 0.
        numbers.resize(std::max<std::size_t>(numbers.size(), 3), 0);
    }
    return numbers;
}

struct RuntimeKind {
    const char* name;
    const char* prefix;  ///< what stands before the version on the first line it prints
    // Three numbers, to match the length VersionNumbers pads to.
    std::vector<int> oldest;
};

}  // namespace

std::optional<JsRuntime> FindJsRuntime(
    const std::string& pathList, const std::string& environmentFolder,
    const std::function<bool(const std::string&)>& isProgram,
    const std::function<std::string(const std::string&)>& versionOutput)
{
#ifdef _WIN32
    constexpr char kSeparator = ';';
    const std::string suffix = ".exe";
#else
    constexpr char kSeparator = ':';
    const std::string suffix;
#endif
    std::vector<std::string> folders;
    // The environment's folder goes before PATH, so a runtime installed beside the interpreter is
    // met first.
    if (!environmentFolder.empty()) {
        folders.push_back(environmentFolder);
    }
    // "/usr/bin::/bin" gives "/usr/bin" and "/bin". After the last entry start is one past the
    // size, which ends the loop; an empty list passes through once and adds nothing.
    for (std::size_t start = 0; start <= pathList.size();) {
        std::size_t end = pathList.find(kSeparator, start);
        if (end == std::string::npos) {
            end = pathList.size();
        }
        // An empty entry is the working folder, which yt-dlp's children do not run from.
        if (end > start) {
            folders.push_back(pathList.substr(start, end - start));
        }
        start = end + 1;
    }
    // The order yt-dlp is handed them in, and the oldest version each serves with.
    static const RuntimeKind kinds[] = {
        {"deno", "deno ", {2, 0, 0}}, {"node", "v", {20, 0, 0}}, {"bun", "", {1, 0, 31}}};
    // Kinds are the outer loop, so a fitting deno in the last folder is chosen over a node in the
    // first.
    for (const RuntimeKind& kind : kinds) {
        for (std::string folder : folders) {
            // Trailing separators are dropped before "/" is added; a single "/" is kept, as it is
            // the root itself.
            while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) {
                folder.pop_back();
            }
            std::string path = folder;
            path.append("/").append(kind.name).append(suffix);
            if (!isProgram(path)) {
                continue;
            }
            // Only the first of a name counts: yt-dlp runs that one and none further on.
            const std::string output = versionOutput(path);
            const std::string line = output.substr(0, output.find_first_of("\r\n"));
            const std::string prefix(kind.prefix);
            // True when the line starts with the prefix. From "v20.11.1" the version is "20.11.1";
            // from "deno 2.1.4 (stable)" it is "2.1.4", cut at the blank. The empty prefix of bun
            // matches whatever line it prints.
            if (line.rfind(prefix, 0) == 0) {
                std::string version = line.substr(prefix.size());
                version = version.substr(0, version.find_first_of(" \t"));
                const std::vector<int> numbers = VersionNumbers(version);
                // The comparison goes number by number: for bun 1.0.30 is refused, 1.0.31 and
                // 1.1.0 are taken.
                if (!numbers.empty() && numbers >= kind.oldest) {
                    return JsRuntime{kind.name, version, path};
                }
            }
            // Leaves the folders and goes on to the next kind, also when this program was too old
            // or gave no version.
            break;
        }
    }
    return std::nullopt;
}

std::string EnvironmentProgramFolder(const std::string& python)
{
    namespace fs = std::filesystem;
    // For "/opt/env/bin/python3" the folder is "/opt/env/bin" and the marker
    // "/opt/env/pyvenv.cfg". A bare "python3" has no parent folder and gives an empty text.
    const fs::path folder = fs::path(python).parent_path();
    std::error_code error;
    if (folder.empty() || !fs::is_regular_file(folder.parent_path() / "pyvenv.cfg", error)) {
        return {};
    }
    return folder.generic_string();
}

std::optional<JsRuntime> JsRuntimeFor(const std::string& python)
{
#ifdef _WIN32
    const std::string pathList = platform::EnvironmentValue("PATH");
#else
    std::string pathList;
    {
        // getenv returns a pointer into the environment, which a change on another thread may
        // invalidate, so the text is copied while the lock is held.
        const std::lock_guard lock(platform::EnvironmentMutex());
        const char* path = getenv("PATH");
        pathList = path != nullptr ? path : "";
    }
#endif
    // The overload with an error code reports an unreadable path as no program instead of
    // throwing.
    const auto isProgram = [](const std::string& program) {
        std::error_code error;
        return std::filesystem::is_regular_file(program, error) && platform::CanRun(program);
    };
    const auto versionOutput = [](const std::string& program) {
        const std::atomic<bool> never{false};
        // A version is one short line: RunStep keeps no more than a few kilobytes of it.
        const platform::StepResult step =
            platform::RunStep({program, "--version"}, {}, never, std::chrono::seconds(10), false);
        // A failed or timed-out probe gives an empty text, which FindJsRuntime treats as a runtime
        // that does not fit.
        return step.succeeded ? step.output.substr(0, 256) : std::string();
    };
    return FindJsRuntime(pathList, EnvironmentProgramFolder(python), isProgram, versionOutput);
}

std::vector<std::string> CookieArguments(const std::string& cookies)
{
    // "file:" with nothing after it names no file and falls through to no arguments.
    if (cookies.rfind("file:", 0) == 0 && cookies.size() > 5) {
        return {"--cookies", cookies.substr(5)};
    }
    for (const char* browser : kCookieBrowsers) {
        // The whole text has to match, so a browser that is not in kCookieBrowsers gives no
        // arguments.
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
    // No cookies or a browser's cookies need no copy; the arguments go back as they are.
    if (options.arguments.empty() || options.arguments.front() != "--cookies") {
        return options;
    }
    const std::string original = options.arguments.back();
    // Cleared before the first step that can fail, so a result with a problem carries no
    // arguments.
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
    // The last piece is usually short and makes read fail, so gcount decides whether bytes
    // arrived. A file of exactly 16 MiB is tried once more, gets nothing and passes; one byte more
    // takes the text over the limit.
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
        // The file was already made by NewPrivateFile, so a failed write must not leave it behind
        // with part of the cookies.
        platform::RemoveFile(copy);
        options.problem = "the cookies could not be copied into " + scratchFolder;
        return options;
    }
    // Set only on success. Nothing here removes the copy later; its path is handed to the caller.
    options.copy = copy;
    // yt-dlp writes its cookies back to the file named by --cookies, so it is given the copy and
    // the user's own file stays as it was.
    options.arguments = {"--cookies", copy};
    return options;
}

bool BrowserCookiesPresent(const std::string& browser, const std::string& home)
{
    namespace fs = std::filesystem;
    // Stays empty for a browser not named below, and the answer is then false.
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
        // The usual place first, then those of the snap and Flatpak packages, which keep their own
        // data folders.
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
        std::error_code error;
        // With the error code a root that does not exist gives an empty range, so browsers that
        // are not installed are passed over without an exception.
        for (const auto& profile : fs::directory_iterator(root, error)) {
            for (const fs::path& place :
                 {profile.path() / file, profile.path() / "Network" / file}) {
                // Only the file's presence is tested; it is not opened, so it may still hold no
                // cookies or be unreadable.
                if (fs::is_regular_file(place, error)) {
                    return true;
                }
            }
        }
    }
    return false;
}
