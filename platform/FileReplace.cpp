#include "FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "PrefixPaths.h"

namespace platform {

namespace {

constexpr size_t kCopyChunk = 64 * 1024;
constexpr mode_t kNewFileMode = 0644;
const char* const kTemporarySuffix = ".XXXXXX";  // mkstemp's six letters and digits

void SetReason(std::string* reason, const char* step, int error)
{
    if (reason != nullptr)
        *reason = std::string(step) + ": " + std::strerror(error);
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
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
// place when everything succeeded. The writer leaves errno set when it fails.
template <typename Writer>
bool ReplaceWith(const std::string& winTarget, std::string* reason, Writer writer)
{
    const std::string native = WinToNative(winTarget);
    struct stat st;
    mode_t mode = kNewFileMode;
    if (lstat(native.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            SetReason(reason, "not a plain file", EINVAL);
            return false;
        }
        mode = st.st_mode & 07777;
    }
    std::string temp = native + kTemporarySuffix;
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        SetReason(reason, "cannot create a temporary file", errno);
        return false;
    }
    const char* step = nullptr;
    int error = 0;
    auto fail = [&step, &error](const char* what) {
        step = what;
        error = errno;
    };
    if (!writer(fd))
        fail("cannot write");
    else if (fsync(fd) != 0)
        fail("cannot flush");
    if (close(fd) != 0 && step == nullptr)
        fail("cannot close");
    if (step == nullptr && fchmodat(AT_FDCWD, temp.c_str(), mode, 0) != 0)
        fail("cannot set the mode");
    if (step == nullptr && rename(temp.c_str(), native.c_str()) != 0)
        fail("cannot rename into place");
    if (step == nullptr)
        return true;
    SetReason(reason, step, error);
    unlink(temp.c_str());
    return false;
}

}  // namespace

FileReadResult ReadWholeFile(const std::string& winPath, size_t maxBytes, const std::function<char*(size_t)>& room,
                             size_t* size)
{
    struct stat st;
    const int fd = OpenRegular(WinToNative(winPath), &st);
    if (fd < 0)
        return errno == ENOENT ? FileReadResult::Missing : FileReadResult::Failed;
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        close(fd);
        return FileReadResult::TooLarge;
    }
    // The size taken when the file was opened; a file that grows meanwhile was not read whole.
    const size_t expected = static_cast<size_t>(st.st_size);
    char* data = room(expected);
    size_t done = 0;
    for (;;) {
        char probe;
        char* at = done < expected ? data + done : &probe;
        const ssize_t n = read(fd, at, done < expected ? expected - done : 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return FileReadResult::Failed;
        }
        if (n == 0)
            break;
        if (done >= expected) {
            close(fd);
            return FileReadResult::Failed;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    *size = done;
    return FileReadResult::Ok;
}

FileReadResult ReadWholeFile(const std::string& winPath, size_t maxBytes, std::string* bytes)
{
    size_t size = 0;
    const FileReadResult result = ReadWholeFile(
        winPath, maxBytes,
        [bytes](size_t n) {
            bytes->assign(n, '\0');
            return &(*bytes)[0];
        },
        &size);
    if (result == FileReadResult::Ok)
        bytes->resize(size);
    return result;
}

bool ReplaceFileContents(const std::string& winPath, const std::string& bytes)
{
    return ReplaceFileContents(winPath, bytes.data(), bytes.size(), nullptr);
}

bool ReplaceFileContents(const std::string& winPath, const void* data, size_t size, std::string* reason)
{
    return ReplaceWith(winPath, reason,
                       [data, size](int fd) { return WriteAll(fd, static_cast<const char*>(data), size); });
}

bool IsReplacementTemporaryName(const std::string& targetName, const std::string& name)
{
    const size_t suffix = std::strlen(kTemporarySuffix);
    if (name.size() != targetName.size() + suffix || name.compare(0, targetName.size(), targetName) != 0 ||
        name[targetName.size()] != '.')
        return false;
    for (size_t i = targetName.size() + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

bool CopyFileReplacing(const std::string& winSource, const std::string& winTarget, std::string* reason)
{
    struct stat st;
    const int source = OpenRegular(WinToNative(winSource), &st);
    if (source < 0) {
        SetReason(reason, "cannot open the source", errno);
        return false;
    }
    const bool ok = ReplaceWith(winTarget, reason, [source](int fd) {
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
