#include "DurableFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ErrnoError.h"
#include "LastError.h"
#include "PrefixPaths.h"

namespace platform {

namespace {

std::string NativeFolder(const std::string& winDir)
{
    std::string native = WinToNative(winDir);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    return native;
}

void SetErrno() { SetLastError(WinErrorFromErrno(errno)); }

}  // namespace

int CreateNewFile(const std::string& winPath, unsigned mode)
{
    if (winPath.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    int fd = open(WinToNative(winPath).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode & 07777));
    if (fd < 0) {
        SetErrno();
        return -1;
    }
    // The umask may have taken bits away; the caller asked for these.
    if (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
        SetErrno();
        close(fd);
        return -1;
    }
    return fd;
}

int OpenRegularFile(const std::string& winPath)
{
    if (winPath.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    int fd = open(WinToNative(winPath).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetErrno();
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            SetErrno();
            return false;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

ssize_t ReadSome(int fd, void* data, size_t size)
{
    for (;;) {
        ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            SetErrno();
        return n;
    }
}

ssize_t ReadAt(int fd, void* data, size_t size, int64_t offset)
{
    for (;;) {
        ssize_t n = pread(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            SetErrno();
        return n;
    }
}

bool FlushFile(int fd)
{
    if (fsync(fd) != 0) {
        SetErrno();
        return false;
    }
    return true;
}

bool SetFileMode(int fd, unsigned mode)
{
    if (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
        SetErrno();
        return false;
    }
    return true;
}

bool CloseFile(int fd)
{
    // The descriptor is gone after close whatever it returns; EINTR is not retried.
    if (close(fd) != 0) {
        SetErrno();
        return false;
    }
    return true;
}

bool SameFile(int fd, const std::string& winPath)
{
    struct stat open, named;
    return fstat(fd, &open) == 0 && lstat(WinToNative(winPath).c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

std::string OpenFilePath(int fd) { return NativeToWin("/proc/self/fd/" + std::to_string(fd)); }

bool LinkFile(const std::string& winFrom, const std::string& winTo)
{
    // No AT_SYMLINK_FOLLOW: a link at from gets a second name itself, its target is not reached.
    if (linkat(AT_FDCWD, WinToNative(winFrom).c_str(), AT_FDCWD, WinToNative(winTo).c_str(), 0) != 0) {
        SetErrno();
        return false;
    }
    return true;
}

bool FlushFolder(const std::string& winDir)
{
    int fd = open(NativeFolder(winDir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetErrno();
        return false;
    }
    bool ok = fsync(fd) == 0;
    if (!ok)
        SetErrno();
    close(fd);
    return ok;
}

bool IsRealFolder(const std::string& winDir)
{
    struct stat info;
    if (lstat(NativeFolder(winDir).c_str(), &info) != 0) {
        SetErrno();
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool PathExists(const std::string& winPath)
{
    struct stat info;
    return lstat(WinToNative(winPath).c_str(), &info) == 0;
}

bool IsLoneRegularFile(const std::string& winPath)
{
    struct stat info;
    return lstat(WinToNative(winPath).c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

bool GetFileMode(const std::string& winPath, unsigned& mode)
{
    struct stat info;
    if (lstat(WinToNative(winPath).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    mode = static_cast<unsigned>(info.st_mode & 07777);
    return true;
}

}  // namespace platform
