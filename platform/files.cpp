// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include "platform/exit_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

// Carries out file work through direct Linux system calls and reports trouble by an empty, false
// or negative result, with the errno where the caller passes errorNumber. Files and folders with
// unique names come from mkostemp and mkdtemp, which create them in the same step that picks the
// name. A move first tries to claim the new name; only when that fails across file systems does it
// copy to a temporary neighbour, sync it and claim the name for that, with exit_cleanup told of
// both paths meanwhile. Tree removal hands an open folder descriptor down a recursion.
std::string TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    // The size test keeps the root: "/tmp//" becomes "/tmp", while "/" stays "/".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::string MakePrivateFolder(const std::string& parent, const std::string& prefix)
{
    std::string pattern = parent;
    if (pattern.empty() || pattern.back() != '/') {
        pattern += '/';
    }
    pattern += prefix + "XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer that ends in
    // a null character. The finished name is then read back from it.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        return {};
    }
    return std::string(buffer.data()) + '/';
}

std::string NewPrivateFile(const std::string& folder, const std::string& prefix)
{
    std::string pattern = folder;
    if (pattern.empty() || pattern.back() != '/') {
        pattern += '/';
    }
    pattern += prefix + "XXXXXX";
    // The X characters are replaced inside pattern itself, which is why pattern is the real path
    // afterwards. The file is created exclusively with mode 0600, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    close(fd);
    return pattern;
}

// Makes a real file instead of reading permission bits, so a read-only mount or a full disk's
// refusal to create a file shows up too.
int FolderWriteError(const std::string& folder)
{
    std::string pattern = folder;
    if (pattern.empty() || pattern.back() != '/') {
        pattern += '/';
    }
    pattern += ".korvana-check-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
        // Zero means success to the caller, so a failure must not return it.
        return errno != 0 ? errno : EACCES;
    }
    close(fd);
    unlink(buffer.data());
    return 0;
}

std::string CurrentDirectory()
{
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // Only ERANGE, a buffer too small, is worth another try. The buffer doubles from 4096
        // bytes; at 1048576 the test still lets it double once, so 2097152 is the largest size
        // tried.
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
    std::string dir(buffer.data());
    if (dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

bool WriteWholeFile(const std::string& path, std::span<const char> bytes)
{
    // The mode 0600 counts only when the file is created; one that exists keeps the mode it has.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    // One write may take only part of the data, so the loop goes on from done until all of it is
    // written. Empty input skips the loop and leaves an empty file.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // close comes first in the test so that it runs after a failed write too. It can itself report
    // a delayed write error, which makes the result false.
    return close(fd) == 0 && ok;
}

namespace {

// Empties the folder open as dirFd, then reports whether it is empty now. Works on file
// descriptors relative to their parent so that a folder swapped for a link meanwhile is
// never entered.
bool RemoveContents(int dirFd)
{
    // From here the stream owns dirFd and closedir closes it. If no stream could be made the
    // descriptor is closed by hand, so the caller must not close it in either case.
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
        close(dirFd);
        return false;
    }
    bool all = true;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st {};
        // Without AT_SYMLINK_NOFOLLOW a link to a folder would look like a folder; with it, the
        // link goes to the plain unlinkat below.
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            all = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub =
                openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The order matters: a folder can be removed only once it is empty. A failure marks
            // the result but the loop goes on, so as much as possible is removed.
            if (sub < 0 || !RemoveContents(sub) ||
                unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR) != 0) {
                all = false;
            }
        } else if (unlinkat(dirfd(dir), name.c_str(), 0) != 0) {
            all = false;
        }
    }
    closedir(dir);
    return all;
}

}  // namespace

bool RemoveTree(const std::string& path)
{
    std::string clean = path;
    // With a trailing slash lstat would follow a link to its target, so the slashes go first.
    while (clean.size() > 1 && clean.back() == '/') {
        clean.pop_back();
    }
    struct stat st {};
    if (clean.empty() || lstat(clean.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        return unlink(clean.c_str()) == 0;
    }
    // Something else may have taken the folder's place since lstat; O_NOFOLLOW and O_DIRECTORY
    // make the open fail if it is now a link or a file.
    const int fd = open(clean.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool emptied = RemoveContents(fd);
    return emptied && rmdir(clean.c_str()) == 0;
}

long long FileSize(const std::string& path)
{
    struct stat st {};
    // stat follows links, so a link gives its target's size and a dangling one gives -1, although
    // PathExists, which uses lstat, says true for it.
    if (stat(path.c_str(), &st) != 0) {
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        return -2;
    }
    return static_cast<long long>(st.st_size);
}

bool PathExists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool CanRead(const std::string& path)
{
    return access(path.c_str(), R_OK) == 0;
}

bool SwitchInto(const std::string& from, const std::string& to, int& errorNumber)
{
    // RENAME_EXCHANGE needs both names to exist, so a free target takes the plain rename instead.
    const int switched =
        PathExists(to) ? renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE)
                       : rename(from.c_str(), to.c_str());
    errorNumber = switched == 0 ? 0 : errno;
    return switched == 0;
}

namespace {

// Gives the file at from the name to unless something has it: rename without replacing where
// the file system knows it, else a hard link (which never replaces) and removing the old name.
MoveOutcome ClaimName(const std::string& from, const std::string& to, int& errorNumber)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return MoveOutcome::Moved;
    }
    errorNumber = errno;
    if (errorNumber == EEXIST) {
        return MoveOutcome::Exists;
    }
    // These three codes mean that the kernel or the file system does not know the no-replace flag,
    // and only they lead to the hard link. Others, EXDEV among them, go back to MoveNoReplace,
    // which decides what to do.
    if (errorNumber != EINVAL && errorNumber != ENOSYS && errorNumber != ENOTSUP) {
        return MoveOutcome::Failed;
    }
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return MoveOutcome::Moved;
    }
    errorNumber = errno;
    return errorNumber == EEXIST ? MoveOutcome::Exists : MoveOutcome::Failed;
}

bool CopyAndSync(const std::string& from, int outFd, int& errorNumber)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        errorNumber = errno;
        return false;
    }
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            errorNumber = errno;
            ok = false;
            break;
        }
        // A write may be short: if 1048576 bytes were read and 4096 written, the next turn offers
        // the remaining 1044480 from that point.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w =
                write(outFd, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                errorNumber = errno;
                ok = false;
                break;
            }
            done += w;
        }
        // The break above leaves only the inner loop; this one ends the reading.
        if (!ok) {
            break;
        }
    }
    close(in);
    if (ok && fsync(outFd) != 0) {
        errorNumber = errno;
        ok = false;
    }
    return ok;
}

}  // namespace

MoveOutcome MoveNoReplace(const std::string& from, const std::string& to, int& errorNumber)
{
    errorNumber = 0;
    const MoveOutcome outcome = ClaimName(from, to, errorNumber);
    if (outcome != MoveOutcome::Failed || errorNumber != EXDEV) {
        return outcome;
    }
    // Another file system: copy next to the target first, so the name is claimed only for a
    // complete, synced file, and the original goes only after that.
    const std::size_t slash = to.rfind('/');
    // A bare name gives "." and "/a.mp4" gives an empty folder, which the next line turns into a
    // name in the root.
    const std::string folder = slash == std::string::npos ? std::string(".") : to.substr(0, slash);
    std::string temp = folder + "/.korvana-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        errorNumber = errno;
        return MoveOutcome::Failed;
    }
    // A signal meanwhile must neither leave the half copy in the user's folder nor take the
    // whole one away with the Workspace.
    exit_cleanup::BeginMove(temp, from);
    // The destructor calls EndMove at every return below, after the temporary file has been
    // renamed or removed. Until then the cleanup still knows both paths.
    struct MoveEnds {
        ~MoveEnds() { exit_cleanup::EndMove(); }
    } ends;
    bool copied = CopyAndSync(from, fd, errorNumber);
    // Testing copied keeps the first error: a failing close after a failed copy does not overwrite
    // errorNumber.
    if (close(fd) != 0 && copied) {
        errorNumber = errno;
        copied = false;
    }
    if (!copied) {
        unlink(temp.c_str());
        return MoveOutcome::Failed;
    }
    // mkostemp made it private; a saved video gets the mode any new file of the user gets.
    const mode_t mask = umask(0);
    // The mask can be read only by setting another, so the old one is put back at once. With a
    // mask of 022 the file gets 0666 & ~022 = 0644.
    umask(mask);
    chmod(temp.c_str(), 0666 & ~mask);
    // The temporary file lies in the target's own folder, so no second copy is needed. A file that
    // took the name during the copy gives Exists, and the original stays.
    const MoveOutcome named = ClaimName(temp, to, errorNumber);
    if (named != MoveOutcome::Moved) {
        unlink(temp.c_str());
        return named;
    }
    unlink(from.c_str());
    return MoveOutcome::Moved;
}

std::string ReadFileTail(const std::string& path, std::size_t maxBytes)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    struct stat info {};
    // Only a regular file has a size to count back from; a pipe or a device gives an empty text.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const auto size = static_cast<std::size_t>(info.st_size);
        // For 1000 bytes and a maxBytes of 400, start is 600 and the last 400 bytes are read. A
        // shorter file starts at 0, which also keeps the unsigned subtraction from wrapping.
        const std::size_t start = size > maxBytes ? size - maxBytes : 0;
        text.resize(size - start);
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n =
                pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(start + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // If the file shrank while it was read, this drops the unread zero bytes at the end.
        text.resize(done);
    }
    close(fd);
    return text;
}

bool WriteSynced(const std::string& path, const std::string& text, WriteMode mode, int& errorNumber)
{
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC |
                      (mode == WriteMode::Append ? O_APPEND : O_TRUNC);
    const int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) {
        errorNumber = errno;
        return false;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        // A write that takes nothing without an error is reported as a full disk, as the loop
        // would otherwise never end. errno is saved before close, which may change it.
        if (n <= 0) {
            errorNumber = n < 0 ? errno : ENOSPC;
            close(fd);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // A line added needs its bytes and the file's length on the disk, not its times.
    if ((mode == WriteMode::Append ? fdatasync(fd) : fsync(fd)) != 0) {
        errorNumber = errno;
        close(fd);
        return false;
    }
    if (close(fd) != 0) {
        errorNumber = errno;
        return false;
    }
    return true;
}

void SyncFolderOf(const std::string& path)
{
    const int folder = open(FolderPart(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failure is not reported: the call returns nothing, and a folder that cannot be opened is
    // left unsynced.
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

bool CutFile(const std::string& path, long long size)
{
    // size must not exceed the file's length, as truncate would lengthen the file with zero bytes.
    return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

bool RemoveFile(const std::string& path)
{
    return unlink(path.c_str()) == 0;
}

bool LinkFile(const std::string& from, const std::string& to)
{
    return link(from.c_str(), to.c_str()) == 0;
}

bool RenameReplacing(const std::string& from, const std::string& to, int& errorNumber)
{
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        errorNumber = errno;
        return false;
    }
    return true;
}

bool MakeFolder(const std::string& path, bool makePrivate)
{
    const bool made = mkdir(path.c_str(), makePrivate ? 0700 : 0755) == 0;
    if (makePrivate) {
        // mkdir's mode is reduced by the umask and does nothing for a folder that exists, so the
        // mode is set again. The result still says only whether this call created the folder.
        chmod(path.c_str(), 0700);
    }
    return made;
}

}  // namespace platform
