#include "Socket.h"

#include <fcntl.h>
#include <unistd.h>

#include "SocketHandler.h"

namespace sockets {

namespace {
uint64_t nextSerial = 1;
}

Socket::Socket(SocketHandler& handler) : handler_(handler), serial_(nextSerial++) {}

Socket::~Socket()
{
    handler_.Remove(this);
    handler_.ForgetParent(this);
    CloseDescriptor();
}

void Socket::Attach(int fd)
{
    CloseDescriptor();
    fd_ = fd;
    if (fd_ >= 0) {
        int flags = fcntl(fd_, F_GETFL, 0);
        if (flags >= 0)
            fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    }
}

void Socket::CloseDescriptor()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace sockets
