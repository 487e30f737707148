#include "FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "PrefixPaths.h"

namespace platform {

namespace {

constexpr size_t kCopyChunk = 64 * 1024;

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Open for reading without following a final symbolic link; only regular files.
int OpenRegular(const std::string& native, struct stat* st)
{
    const int fd = open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// A temporary file beside the target and the bytes written into it by the writer; renamed into
// place when everything succeeded.
template <typename Writer>
bool ReplaceWith(const std::string& winTarget, Writer writer)
{
    const std::string native = WinToNative(winTarget);
    struct stat st;
    if (lstat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return false;
    std::string temp = native + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return false;
    bool ok = writer(fd) && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (ok)
        ok = fchmodat(AT_FDCWD, temp.c_str(), 0644, 0) == 0 && rename(temp.c_str(), native.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

}  // namespace

FileReadResult ReadWholeFile(const std::string& winPath, size_t maxBytes, std::string* bytes)
{
    struct stat st;
    const int fd = OpenRegular(WinToNative(winPath), &st);
    if (fd < 0)
        return errno == ENOENT ? FileReadResult::Missing : FileReadResult::Failed;
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        close(fd);
        return FileReadResult::TooLarge;
    }
    bytes->clear();
    char chunk[kCopyChunk];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return FileReadResult::Failed;
        }
        if (n == 0)
            break;
        bytes->append(chunk, static_cast<size_t>(n));
        if (bytes->size() > maxBytes) {
            close(fd);
            return FileReadResult::TooLarge;
        }
    }
    close(fd);
    return FileReadResult::Ok;
}

bool ReplaceFileContents(const std::string& winPath, const std::string& bytes)
{
    return ReplaceWith(winPath, [&bytes](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

bool CopyFileReplacing(const std::string& winSource, const std::string& winTarget)
{
    struct stat st;
    const int source = OpenRegular(WinToNative(winSource), &st);
    if (source < 0)
        return false;
    const bool ok = ReplaceWith(winTarget, [source](int fd) {
        char chunk[kCopyChunk];
        for (;;) {
            const ssize_t n = read(source, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (!WriteAll(fd, chunk, static_cast<size_t>(n)))
                return false;
        }
    });
    close(source);
    return ok;
}

}  // namespace platform
