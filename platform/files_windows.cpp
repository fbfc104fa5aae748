// SPDX-License-Identifier: MIT
// Files on Windows: every path goes to the wide-character calls, so that a name in any script
// survives; Korvana's '/' is the system's separator too.
#include "platform/files.h"

#include "platform/exit_cleanup.h"
#include "platform/windows_text.h"

#include <windows.h>

#include <cerrno>
#include <random>
#include <vector>

namespace platform {

namespace {

// Carries out file work through the wide Win32 calls: paths pass through Wide on the way in, and
// ErrnoOf turns Windows errors into errno values on the way out. Unique names are a random suffix
// plus a call that refuses an existing name, tried again on a clash. A move claims the new name
// first and, when ErrnoOf yields EXDEV, copies to a temporary neighbour and claims the name for
// that, with exit_cleanup told of both paths meanwhile. Error codes come from GetLastError, which
// must be read before another system call can change it.
std::string RandomSuffix()
{
    // Each thread has its own generator, seeded once, so no lock is needed. The tick count and
    // process number are mixed in so that two processes differ even if random_device gave them the
    // same value.
    static thread_local std::mt19937_64 generator{
        std::random_device{}() ^ static_cast<unsigned long long>(GetTickCount64()) ^
        GetCurrentProcessId()};
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(6, 'x');
    for (char& c : suffix) {
        // sizeof counts the closing null character, so one is taken off: 26 + 26 + 10 = 62
        // characters to choose from.
        c = kLetters[generator() % (sizeof(kLetters) - 1)];
    }
    return suffix;
}

std::string WithSlash(std::string folder)
{
    // Either separator counts as an ending: "C:\a\" stays as it is, "C:/a" becomes "C:/a/", and an
    // empty text becomes "/".
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) {
        folder += '/';
    }
    return folder;
}

// A file handle that closes itself.
struct Handle {
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so that value marks a
    // Handle that holds nothing.
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
    // A copy would close the same handle a second time.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Valid() const { return h != INVALID_HANDLE_VALUE; }
};

bool WriteAll(HANDLE file, const char* data, std::size_t size)
{
    while (size > 0) {
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three calls.
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        // A successful call that wrote nothing counts as failure, or the loop would not end.
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Opens for writing without following a link: a reparse point at the name is refused.
HANDLE OpenForWriting(const std::string& path, DWORD disposition, DWORD access = GENERIC_WRITE)
{
    const std::wstring wide = Wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // No system call failed here, so the error is set by hand; a caller that reads
        // GetLastError then gets EACCES from ErrnoOf.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // While the file is open others may read, rename or delete it, but not open it for writing.
    return CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool RemoveContents(const std::wstring& folder)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        // No entry at all means the folder is already empty, which counts as success. Any other
        // error means it could not be listed.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    bool all = true;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const std::wstring path = folder + L"\\" + name;
        const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A junction or a link is removed as itself; what it points to is never entered.
        const bool isLink = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // DeleteFileW refuses a read-only file, so the attribute is cleared first.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
            SetFileAttributesW(path.c_str(), entry.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        }
        if (isFolder) {
            // For a link the recursion is skipped and RemoveDirectoryW takes away the link alone.
            // A real folder must have been emptied first, as RemoveDirectoryW refuses one with
            // contents.
            if ((!isLink && !RemoveContents(path)) || !RemoveDirectoryW(path.c_str())) {
                all = false;
            }
        } else if (!DeleteFileW(path.c_str())) {
            all = false;
        }
    } while (FindNextFileW(find, &entry));
    // The search must be closed before the caller removes this folder, because an open search
    // handle keeps it in use.
    FindClose(find);
    return all;
}

}  // namespace

// Callers compare errno values, so a code added here can change what they do: EEXIST becomes
// MoveOutcome::Exists, and EXDEV starts the copy in MoveNoReplace.
int ErrnoOf(unsigned long windowsError)
{
    switch (windowsError) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        // Both codes are needed: CreateFileW reports a taken name with the first, CreateDirectoryW
        // and MoveFileExW with the second.
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_INVALID_NAME:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

std::string TempFolder()
{
    // TMPDIR first, as elsewhere (the tests set it); then the user's %TEMP%.
    std::string folder = EnvironmentValue("TMPDIR");
    if (folder.empty()) {
        wchar_t buffer[MAX_PATH + 1];
        // On success the result is the length without the closing null. A larger value than
        // MAX_PATH is the size needed, with no path to read from the buffer, so the fixed folder
        // is used.
        const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
        folder =
            n > 0 && n <= MAX_PATH ? Utf8(std::wstring(buffer, n)) : std::string("C:/Windows/Temp");
    }
    for (char& c : folder) {
        if (c == '\\') {
            c = '/';
        }
    }
    // Three characters are kept because "C:/" is a drive's root, while "C:" would mean the current
    // folder of that drive. "C:/Temp/" becomes "C:/Temp".
    while (folder.size() > 3 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::string MakePrivateFolder(const std::string& parent, const std::string& prefix)
{
    // The user's profile folders are the user's alone already; a new folder inherits that.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = WithSlash(parent) + prefix + RandomSuffix();
        if (CreateDirectoryW(Wide(path).c_str(), nullptr)) {
            return path + '/';
        }
        // Only a name clash is worth a new suffix; a missing parent or a refusal would fail the
        // same way each time.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return {};
        }
    }
    return {};
}

std::string NewPrivateFile(const std::string& folder, const std::string& prefix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = WithSlash(folder) + prefix + RandomSuffix();
        // CREATE_NEW fails when the name exists, so checking and creating are one step and another
        // program's file is not opened by mistake.
        HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return path;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return {};
        }
    }
    return {};
}

int FolderWriteError(const std::string& folder)
{
    const std::string path = WithSlash(folder) + ".korvana-check-" + RandomSuffix();
    // The system deletes the probe when its last handle closes, so it goes even if the process
    // ends before CloseHandle.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return ErrnoOf(GetLastError());
    }
    CloseHandle(file);
    return 0;
}

std::string CurrentDirectory()
{
    // Called with no buffer, the function returns the size needed, including the closing null.
    std::vector<wchar_t> buffer(GetCurrentDirectoryW(0, nullptr) + 1);
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    // Another thread may change to a longer folder between the two calls. The result is then the
    // size needed, not below the buffer's, and the answer is empty.
    if (n == 0 || n >= buffer.size()) {
        return {};
    }
    std::string dir = Utf8(std::wstring(buffer.data(), n));
    for (char& c : dir) {
        if (c == '\\') {
            c = '/';
        }
    }
    return WithSlash(dir);
}

bool WriteWholeFile(const std::string& path, std::span<const char> bytes)
{
    Handle file(OpenForWriting(path, CREATE_ALWAYS));
    return file.Valid() && WriteAll(file.h, bytes.data(), bytes.size());
}

bool RemoveTree(const std::string& path)
{
    std::string clean = path;
    while (clean.size() > 3 && (clean.back() == '/' || clean.back() == '\\')) {
        clean.pop_back();
    }
    const std::wstring wide = Wide(clean);
    const DWORD attributes =
        clean.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return DeleteFileW(wide.c_str()) != 0;
    }
    const bool isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A link to a folder skips the emptying, so its target keeps its contents and only the link
    // goes.
    return (isLink || RemoveContents(wide)) && RemoveDirectoryW(wide.c_str());
}

long long FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
        return -1;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        return -2;
    }
    // The size comes in two 32-bit halves: a high part of 1 and a low part of 5 give 4294967296 +
    // 5 = 4294967301.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool PathExists(const std::string& path)
{
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CanRead(const std::string& path)
{
    // Opens the path for real, so access rules are tested by the system itself.
    // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened, and the full sharing avoids a
    // refusal merely because another program is writing the file.
    Handle file(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.Valid();
}

bool SwitchInto(const std::string& from, const std::string& to, int& errorNumber)
{
    // Windows cannot trade two folders in one step: the old one steps aside under from's name
    // plus a mark, the new one takes its place, and the old one ends at from. A failure
    // between the two puts the old one back.
    errorNumber = 0;
    const std::wstring wideFrom = Wide(from);
    const std::wstring wideTo = Wide(to);
    if (!PathExists(to)) {
        if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        errorNumber = ErrnoOf(GetLastError());
        return false;
    }
    // The random suffix keeps this name clear of one left by an earlier switch: "C:/a/new" gives
    // "C:/a/new.old-" and six characters.
    const std::wstring aside = Wide(from + ".old-" + RandomSuffix());
    if (!MoveFileExW(wideTo.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
        errorNumber = ErrnoOf(GetLastError());
        return false;
    }
    if (!MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH)) {
        // Read before the old folder is moved back, since that call may replace the error that
        // explains the failure.
        errorNumber = ErrnoOf(GetLastError());
        MoveFileExW(aside.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH);
        return false;
    }
    MoveFileExW(aside.c_str(), wideFrom.c_str(), MOVEFILE_WRITE_THROUGH);
    return true;
}

namespace {

// Gives the file at from the name to unless something has it: MoveFileEx without the
// replace flag claims the name in one step on the same volume.
MoveOutcome ClaimName(const std::string& from, const std::string& to, int& errorNumber)
{
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy
    // that is not one step. The error becomes EXDEV, which MoveNoReplace waits for.
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return MoveOutcome::Moved;
    }
    errorNumber = ErrnoOf(GetLastError());
    return errorNumber == EEXIST ? MoveOutcome::Exists : MoveOutcome::Failed;
}

}  // namespace

MoveOutcome MoveNoReplace(const std::string& from, const std::string& to, int& errorNumber)
{
    errorNumber = 0;
    const MoveOutcome outcome = ClaimName(from, to, errorNumber);
    if (outcome != MoveOutcome::Failed || errorNumber != EXDEV) {
        return outcome;
    }
    // Another volume: copy next to the target first, so the name is claimed only for a
    // complete, flushed file, and the original goes only after that.
    std::string temp;
    HANDLE out = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && out == INVALID_HANDLE_VALUE; ++attempt) {
        temp = FolderPart(to) + ".korvana-" + RandomSuffix();
        out = CreateFileW(Wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        // A clash tries another suffix. Any other error ends the loop at once, and its code is
        // still there for the GetLastError below.
        if (out == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (out == INVALID_HANDLE_VALUE) {
        errorNumber = ErrnoOf(GetLastError());
        return MoveOutcome::Failed;
    }
    exit_cleanup::BeginMove(temp, from);
    // The destructor calls EndMove on every way out, after the temporary file has been renamed or
    // deleted.
    struct MoveEnds {
        ~MoveEnds() { exit_cleanup::EndMove(); }
    } ends;
    bool copied = false;
    {
        // Sharing only for reading keeps other programs from changing the source during the copy.
        // The inner block closes this handle before the end, where the source could not be deleted
        // while it was still open.
        Handle in(CreateFileW(Wide(from).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (in.Valid()) {
            std::vector<char> buffer(1 << 20);
            copied = true;
            for (;;) {
                DWORD n = 0;
                if (!ReadFile(in.h, buffer.data(), static_cast<DWORD>(buffer.size()), &n,
                              nullptr)) {
                    copied = false;
                    break;
                }
                // A successful read of zero bytes is the end of the file, and copied stays true.
                // An empty source therefore counts as copied.
                if (n == 0) {
                    break;
                }
                if (!WriteAll(out, buffer.data(), n)) {
                    copied = false;
                    break;
                }
            }
        }
        if (!copied) {
            // Taken inside the block, before the source handle closes and possibly changes the
            // last error.
            errorNumber = ErrnoOf(GetLastError());
        }
    }
    if (copied && !FlushFileBuffers(out)) {
        errorNumber = ErrnoOf(GetLastError());
        copied = false;
    }
    // The temporary file was opened without sharing, so it can be neither renamed nor deleted
    // until this handle is closed.
    CloseHandle(out);
    if (!copied) {
        DeleteFileW(Wide(temp).c_str());
        return MoveOutcome::Failed;
    }
    // The name may have been taken during the copy: the result is then Exists, the copy is deleted
    // and the original stays.
    const MoveOutcome named = ClaimName(temp, to, errorNumber);
    if (named != MoveOutcome::Moved) {
        DeleteFileW(Wide(temp).c_str());
        return named;
    }
    DeleteFileW(Wide(from).c_str());
    return MoveOutcome::Moved;
}

std::string ReadFileTail(const std::string& path, std::size_t maxBytes)
{
    const std::wstring wide = Wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        return {};
    }
    // Full sharing lets the tail be read while another program still has the file open for
    // writing.
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file.Valid() || !GetFileSizeEx(file.h, &size)) {
        return {};
    }
    const auto total = static_cast<std::size_t>(size.QuadPart);
    // For 5000 bytes and a maxBytes of 8192, start is 0 and the whole file is read; with a
    // maxBytes of 2000 it is 3000.
    const std::size_t start = total > maxBytes ? total - maxBytes : 0;
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(start);
    if (!SetFilePointerEx(file.h, position, nullptr, FILE_BEGIN)) {
        return {};
    }
    std::string text(total - start, '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD n = 0;
        if (!ReadFile(file.h, text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                      nullptr) ||
            n == 0) {
            break;
        }
        done += n;
    }
    // A failed or early-ended read leaves fewer bytes than planned, so the text is cut to those
    // that arrived.
    text.resize(done);
    return text;
}

bool WriteSynced(const std::string& path, const std::string& text, WriteMode mode, int& errorNumber)
{
    // Append opens the file with its contents kept and asks only for the right to append, which
    // makes each write land at the end. Replace uses CREATE_ALWAYS, which empties the file on
    // opening.
    Handle file(OpenForWriting(path, mode == WriteMode::Append ? OPEN_ALWAYS : CREATE_ALWAYS,
                               mode == WriteMode::Append ? FILE_APPEND_DATA : GENERIC_WRITE));
    if (!file.Valid()) {
        errorNumber = ErrnoOf(GetLastError());
        return false;
    }
    if (!WriteAll(file.h, text.data(), text.size()) || !FlushFileBuffers(file.h)) {
        errorNumber = ErrnoOf(GetLastError());
        return false;
    }
    return true;
}

void SyncFolderOf(const std::string&)
{
    // NTFS journals a name with the move that gave it (MOVEFILE_WRITE_THROUGH); a folder has
    // nothing of its own to flush.
}

bool CutFile(const std::string& path, long long size)
{
    // OPEN_EXISTING makes a missing file fail instead of creating it.
    Handle file(OpenForWriting(path, OPEN_EXISTING));
    LARGE_INTEGER end{};
    end.QuadPart = size;
    // SetEndOfFile cuts at the current position, so the pointer must be moved to size first.
    return file.Valid() && SetFilePointerEx(file.h, end, nullptr, FILE_BEGIN) &&
           SetEndOfFile(file.h);
}

bool RemoveFile(const std::string& path)
{
    return DeleteFileW(Wide(path).c_str()) != 0;
}

bool LinkFile(const std::string& from, const std::string& to)
{
    // CreateHardLinkW takes the new name first and the existing file second, the reverse of this
    // function's order. It fails when the new name is taken.
    return CreateHardLinkW(Wide(to).c_str(), Wide(from).c_str(), nullptr) != 0;
}

bool RenameReplacing(const std::string& from, const std::string& to, int& errorNumber)
{
    // Both paths must be on one volume, as copying is not allowed by these flags; otherwise
    // errorNumber is EXDEV.
    if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        errorNumber = ErrnoOf(GetLastError());
        return false;
    }
    return true;
}

bool MakeFolder(const std::string& path, bool)
{
    // Under the user's profile a new folder is the user's alone by inheritance.
    return CreateDirectoryW(Wide(path).c_str(), nullptr) != 0;
}

}  // namespace platform
