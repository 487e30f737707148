#include "NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "LastError.h"
#include "NamedObjectName.h"

namespace {

class MutexObject : public platform::HandleObject {
public:
    explicit MutexObject(int fd) : fd_(fd) {}
    ~MutexObject() override
    {
        if (fd_ >= 0)
            close(fd_);
    }

private:
    int fd_;
};

}  // namespace

HANDLE CreateMutexA(void*, BOOL, const char* name)
{
    if (name == nullptr) {
        SetLastError(ERROR_SUCCESS);
        return new MutexObject(-1);
    }
    std::string path = platform::NamedObjectPath("mutex", name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        if (errno == EWOULDBLOCK) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return new MutexObject(-1);
        }
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return new MutexObject(fd);
}
