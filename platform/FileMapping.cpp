#include "FileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "CodePage.h"
#include "LastError.h"
#include "NamedObjectName.h"

namespace {

// A named object exists while a handle to it is open, as on Windows: every handle holds a shared
// open-file-description lock on the file for its life, so a file that nobody locks is a leftover
// of a process that ended without closing (a crash) and names no object.
bool HoldShared(int fd, bool wait)
{
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    int result;
    do {
        result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Whether any handle holds the file open; a replacer's exclusive lock counts as a holder too.
bool Held(int fd)
{
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
}

// The one who replaces a leftover; false when someone else holds or replaces it.
bool HoldExclusive(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether the open file is still the one at path (a leftover may have been replaced meanwhile).
bool StillNamed(int fd, const std::string& path)
{
    struct stat opened {};
    struct stat named {};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

class MappingObject : public platform::HandleObject {
public:
    MappingObject(int fd, std::string path, bool owner, bool writable)
        : fd_(fd), path_(std::move(path)), owner_(owner), writable_(writable)
    {
    }
    ~MappingObject() override
    {
        // The creator's name goes with it, unless a later object took the name over.
        if (owner_ && StillNamed(fd_, path_))
            unlink(path_.c_str());
        close(fd_);
    }
    int fd() const { return fd_; }
    bool writable() const { return writable_; }

private:
    int fd_;
    std::string path_;
    bool owner_;
    bool writable_;
};

std::mutex viewsMutex;
std::map<const void*, size_t>& Views()
{
    static std::map<const void*, size_t> views;
    return views;
}

std::string MappingPath(const char16_t* name)
{
    return platform::NamedObjectPath("mapping", platform::Utf16ToUtf8(name));
}

// A new object's file, held and at its full size, in the objects folder under a name of its own;
// -1 with the last error set.
int NewObjectFile(const std::string& path, uint64_t size, std::string* temporary)
{
    std::string pattern = path + ".new.XXXXXX";
    int fd = mkostemp(&pattern[0], O_CLOEXEC);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    fchmod(fd, 0644);
    // The pages are reserved now: a sparse file on a full disk would end the first writer of a
    // view with SIGBUS instead of failing here.
    int reserved;
    do {
        reserved = posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (reserved == EINTR);
    if (reserved != 0 || !HoldShared(fd, false)) {
        close(fd);
        unlink(pattern.c_str());
        SetLastError(reserved == ENOSPC || reserved == EDQUOT ? ERROR_DISK_FULL
                     : reserved != 0                          ? ERROR_NOT_ENOUGH_MEMORY
                                                              : ERROR_ACCESS_DENIED);
        return -1;
    }
    *temporary = pattern;
    return fd;
}

// How many times a creator starts over when the name changes under it (another creator, or a
// leftover replaced meanwhile); each turn sees a changed name, so more are never needed in practice.
constexpr int CreateTurns = 8;

}  // namespace

HANDLE CreateFileMappingW(HANDLE file, void*, DWORD protect, DWORD sizeHigh, DWORD sizeLow, const char16_t* name)
{
    uint64_t size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
    if (file != INVALID_HANDLE_VALUE || name == nullptr || size == 0 || size > (1ull << 31)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool writable = protect == PAGE_READWRITE;
    std::string path = MappingPath(name);
    for (int turn = 0; turn < CreateTurns; ++turn) {
        int existing = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (existing < 0 && errno != ENOENT) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (existing >= 0) {
            struct stat info {};
            if (fstat(existing, &info) != 0 || !S_ISREG(info.st_mode)) {
                close(existing);
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            if (Held(existing)) {
                // A live object: opened, as on Windows, once it is sure to be the named one.
                if (HoldShared(existing, true) && StillNamed(existing, path)) {
                    SetLastError(ERROR_ALREADY_EXISTS);
                    return new MappingObject(existing, path, false, writable);
                }
                close(existing);
                continue;
            }
            // A leftover nobody holds: replaced by a new object at its full size.
            if (!HoldExclusive(existing) || !StillNamed(existing, path)) {
                close(existing);
                continue;
            }
            std::string temporary;
            int fd = NewObjectFile(path, size, &temporary);
            if (fd < 0) {
                close(existing);
                return nullptr;
            }
            const bool renamed = rename(temporary.c_str(), path.c_str()) == 0;
            close(existing);
            if (!renamed) {
                unlink(temporary.c_str());
                close(fd);
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            SetLastError(ERROR_SUCCESS);
            return new MappingObject(fd, path, true, writable);
        }
        // A new name: the file is held before the name appears, so no one takes it for a leftover.
        std::string temporary;
        int fd = NewObjectFile(path, size, &temporary);
        if (fd < 0)
            return nullptr;
        const bool linked = link(temporary.c_str(), path.c_str()) == 0;
        const int linkError = errno;
        unlink(temporary.c_str());
        if (linked) {
            SetLastError(ERROR_SUCCESS);
            return new MappingObject(fd, path, true, writable);
        }
        close(fd);
        if (linkError != EEXIST) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

HANDLE OpenFileMappingW(DWORD access, BOOL, const char16_t* name)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool writable = (access & FILE_MAP_WRITE) != 0;
    std::string path = MappingPath(name);
    int fd = -1;
    for (int turn = 0; turn < CreateTurns && fd < 0; ++turn) {
        fd = open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            break;
        // A leftover that nobody holds names no object.
        if (!Held(fd)) {
            close(fd);
            fd = -1;
            break;
        }
        if (!HoldShared(fd, true) || !StillNamed(fd, path)) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return new MappingObject(fd, path, false, writable);
}

void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    if (mapping == nullptr || mapping == INVALID_HANDLE_VALUE || offsetHigh != 0 || offsetLow != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* object = static_cast<MappingObject*>(static_cast<platform::HandleObject*>(mapping));
    struct stat st;
    if (fstat(object->fd(), &st) != 0 || st.st_size <= 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    size_t length = bytes == 0 ? static_cast<size_t>(st.st_size) : bytes;
    if (length > static_cast<size_t>(st.st_size)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    bool write = (access & FILE_MAP_WRITE) != 0;
    if (write && !object->writable()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    void* view = mmap(nullptr, length, PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED, object->fd(), 0);
    if (view == MAP_FAILED) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(viewsMutex);
    Views()[view] = length;
    return view;
}

BOOL UnmapViewOfFile(const void* view)
{
    size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(viewsMutex);
        auto found = Views().find(view);
        if (found == Views().end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        length = found->second;
        Views().erase(found);
    }
    munmap(const_cast<void*>(view), length);
    return TRUE;
}

namespace platform {

bool RemoveMappingName(const char16_t* name)
{
    return name != nullptr && (unlink(MappingPath(name).c_str()) == 0 || errno == ENOENT);
}

SIZE_T MappedViewSize(const void* view)
{
    std::lock_guard<std::mutex> lock(viewsMutex);
    auto found = Views().find(view);
    return found == Views().end() ? 0 : found->second;
}

}  // namespace platform
