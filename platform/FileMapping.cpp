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

class MappingObject : public platform::HandleObject {
public:
    MappingObject(int fd, std::string path, bool owner, bool writable)
        : fd_(fd), path_(std::move(path)), owner_(owner), writable_(writable)
    {
    }
    ~MappingObject() override
    {
        if (owner_)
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
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        SetLastError(ERROR_ALREADY_EXISTS);
        return new MappingObject(fd, path, false, writable);
    }
    // The pages are reserved now: a sparse file on a full disk would end the first writer of a
    // view with SIGBUS instead of failing here.
    int reserved;
    do {
        reserved = posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (reserved == EINTR);
    if (reserved != 0) {
        close(fd);
        unlink(path.c_str());
        SetLastError(reserved == ENOSPC || reserved == EDQUOT ? ERROR_DISK_FULL : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return new MappingObject(fd, path, true, writable);
}

HANDLE OpenFileMappingW(DWORD access, BOOL, const char16_t* name)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool writable = (access & FILE_MAP_WRITE) != 0;
    std::string path = MappingPath(name);
    int fd = open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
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

SIZE_T MappedViewSize(const void* view)
{
    std::lock_guard<std::mutex> lock(viewsMutex);
    auto found = Views().find(view);
    return found == Views().end() ? 0 : found->second;
}

}  // namespace platform
