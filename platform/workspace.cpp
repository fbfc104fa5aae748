// SPDX-License-Identifier: MIT
#include "platform/workspace.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_text.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/exit_cleanup.h"
#include "platform/files.h"

namespace {

// Unpacks the program's embedded files into a private temporary folder for one run, and clears
// away what killed runs left behind. Create marks the folder with an owner text made of the
// process id and its start time; RemoveLeftovers in a later run builds that text anew for the
// recorded id and takes a mismatch to mean the owner is gone. Create keeps views of the file table
// and its bytes, not copies, so both must outlive the Workspace: EnsureFile compares and rewrites
// files from them. An empty m_path stands for no folder, before Create and after Remove alike.
constexpr const char* kOwnerFile = ".owner";

#ifdef _WIN32
/// "PID START": the process and when it started (the system's creation time), so that a
/// process id used again by another program is no owner.
std::string OwnerText(unsigned long pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return {};
    }
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    const bool known = GetProcessTimes(process, &created, &ended, &kernel, &user) != 0;
    DWORD code = 0;
    // A process that has exited can still be opened while a handle to it is held somewhere, so the
    // exit code decides whether it runs.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    if (!known || !running) {
        return {};
    }
    const unsigned long long start =
        (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return std::to_string(pid) + " " + std::to_string(start);
}

unsigned long OwnId()
{
    return GetCurrentProcessId();
}

// Under the user's own temporary folder, what is there is the user's; a link is never one.
bool IsOwnFolder(const std::filesystem::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A write time in the future counts as touched, which also keeps the unsigned subtraction from
// wrapping. Two minutes come to 2 * 60 * 10,000,000 = 1,200,000,000 ticks.
bool IsOwnFileUntouchedFor(const std::filesystem::path& path, std::chrono::minutes quiet)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        return false;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    const unsigned long long written = ticks(data.ftLastWriteTime);
    const unsigned long long current = ticks(now);
    // 100-nanosecond ticks.
    return current > written &&
           current - written >= static_cast<unsigned long long>(quiet.count()) * 60 * 10000000ULL;
}
#else
/// "PID START": the process and when it started (clock ticks after boot, /proc/PID/stat's
/// 22nd field), so that a process id used again by another program is no owner.
std::string OwnerText(unsigned long pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The program name in parentheses may itself hold blanks and parentheses, so the fields are
    // counted from the last ')'. A process that is gone has no such file: the text stays empty and
    // the owner text is empty too.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return {};
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // What follows ") " is field 3, so twenty reads leave the 22nd in field.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return std::to_string(pid) + " " + field;
}

unsigned long OwnId()
{
    return static_cast<unsigned long>(getpid());
}

// lstat does not follow links, so a link to a folder is refused, and so is another user's folder
// in a shared temporary folder.
bool IsOwnFolder(const std::filesystem::path& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid();
}

bool IsOwnFileUntouchedFor(const std::filesystem::path& path, std::chrono::minutes quiet)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid() &&
           std::chrono::system_clock::now() -
                   std::chrono::system_clock::from_time_t(info.st_mtime) >=
               quiet;
}
#endif

// For "4711 88123" the text is built again for process 4711: the same text means the owner still
// runs, an empty one or another start time means it is gone. A text without a usable id counts as
// not gone, so its folder stays.
bool OwnerGone(const std::string& owner)
{
    const std::size_t blank = owner.find(' ');
    if (blank == std::string::npos) {
        return false;  // not written whole: not ours to judge
    }
    const long pid = std::strtol(owner.c_str(), nullptr, 10);
    if (pid <= 0) {
        return false;
    }
    return OwnerText(static_cast<unsigned long>(pid)) != owner;
}

}  // namespace

std::vector<std::string> RemoveLeftovers(const std::string& tempFolder,
                                         const std::string& saveFolder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> removed;
    std::error_code error;
    // With an error code passed in, a folder that cannot be opened gives no entries instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(tempFolder, error)) {
        const std::string name = entry.path().filename().string();
        // The prefix has 8 characters and six more follow, which makes 14; the half copies below
        // begin with a dot and so have 15.
        if (name.rfind("korvana-", 0) != 0 || name.size() != 14 || !IsOwnFolder(entry.path())) {
            continue;
        }
        const std::string owner =
            platform::ReadFileTail(entry.path().string() + "/" + kOwnerFile, 64);
        if (!owner.empty() && OwnerGone(owner) && platform::RemoveTree(entry.path().string())) {
            removed.push_back(entry.path().string());
        }
    }
    for (const auto& entry : fs::directory_iterator(saveFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".korvana-", 0) != 0 || name.size() != 15 ||
            !IsOwnFileUntouchedFor(entry.path(), std::chrono::minutes(2))) {
            continue;
        }
        if (platform::RemoveFile(entry.path().string())) {
            removed.push_back(entry.path().string());
        }
    }
    for (const std::string& path : removed) {
        std::fprintf(stderr, "korvana: removed %s, left by a Korvana that was ended\n",
                     path.c_str());
    }
    return removed;
}

bool Workspace::Create(std::span<const EmbeddedFile> files, std::span<const char> block)
{
    m_startDirectory = platform::CurrentDirectory();
    m_files = files;
    m_block = block;
    m_path = platform::MakePrivateFolder(platform::TempFolder());
    if (m_path.empty()) {
        std::fprintf(stderr, "korvana: cannot create a private folder in %s\n",
                     platform::TempFolder().c_str());
        return false;
    }
    exit_cleanup::SetWorkspace(m_path);
    // Who owns it, so that a later run can tell one left by a killed Korvana.
    const std::string owner = OwnerText(OwnId());
    // Written before the embedded files, so that a run killed while unpacking can be recognised as
    // well. A failure is only reported: the run can go on, but RemoveLeftovers will not remove a
    // folder whose owner it cannot read.
    if (!platform::WriteWholeFile(m_path + kOwnerFile, owner)) {
        std::fprintf(stderr, "korvana: cannot write %s%s\n", m_path.c_str(), kOwnerFile);
    }
    for (const EmbeddedFile& file : files) {
        const std::string relative = file.path;
        // Sub-folders come into being as the first file below them is written.
        for (std::size_t slash = relative.find('/'); slash != std::string::npos;
             slash = relative.find('/', slash + 1)) {
            // For "a/b/c.py" this makes "a", then "a/b".
            platform::MakeFolder(m_path + relative.substr(0, slash), true);
        }
        // A failed write does not fail Create; EnsureFile can write the file again later.
        if (!platform::WriteWholeFile(m_path + relative, block.subspan(file.offset, file.size))) {
            std::fprintf(stderr, "korvana: cannot write %s%s\n", m_path.c_str(), file.path);
        }
    }
    return true;
}

// Clearing m_path makes a second call do nothing, and File and EnsureFile then answer that there
// is no folder. The folder stays registered with exit_cleanup until RemoveTree has returned.
void Workspace::Remove()
{
    if (m_path.empty()) {
        return;
    }
    platform::RemoveTree(m_path);
    exit_cleanup::SetWorkspace({});
    m_path.clear();
}

std::string Workspace::File(const std::string& name) const
{
    return m_path.empty() ? std::string() : m_path + name;
}

std::string Workspace::EnsureFile(const std::string& name) const
{
    if (m_path.empty()) {
        return "no private folder could be made in " + platform::TempFolder();
    }
    for (const EmbeddedFile& file : m_files) {
        if (name != file.path) {
            continue;
        }
        const std::span<const char> bytes = m_block.subspan(file.offset, file.size);
        const std::string path = m_path + name;
        // One byte more than expected is asked for, so that a file with extra bytes differs in
        // size and is written again too.
        const std::string present = platform::ReadFileTail(path, bytes.size() + 1);
        if (present.size() == bytes.size() &&
            std::equal(present.begin(), present.end(), bytes.begin())) {
            return {};
        }
        if (platform::WriteWholeFile(path, bytes)) {
            return {};
        }
        // Taken at once, since building the message may change errno.
        const int error = errno;
        return name + " could not be written in " + m_path + " (" + std::strerror(error) + ")";
    }
    return name + " is not one of Korvana's files";
}
