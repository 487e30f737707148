#include "ListenSocketBase.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "Ipv4Address.h"
#include "platform/Clock.h"
#include "SocketHandler.h"
#include "TcpSocket.h"

namespace sockets {

int ListenSocketBase::Bind(const Ipv4Address& address, const std::string& protocol, int backlog)
{
    CloseDescriptor();
    bindError_ = EINVAL;
    if (protocol != "tcp" || !address.IsValid())
        return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        bindError_ = errno;
        return -1;
    }
    Attach(fd);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in& addr = address.SockAddr();
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
        bindError_ = errno;
        CloseDescriptor();
        return -1;
    }
    bindError_ = 0;
    return 0;
}

int ListenSocketBase::GetPort() const
{
    if (GetSocket() < 0)
        return 0;
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    if (::getsockname(GetSocket(), reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

void ListenSocketBase::Close()
{
    CloseDescriptor();
    Handler().Remove(this);
}

void ListenSocketBase::OnRead()
{
    for (int i = 0; i < MaxAcceptsPerWakeup && GetSocket() >= 0 && !CloseAndDelete(); ++i) {
        int fd = ::accept4(GetSocket(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                BackOff();
                return;
            }
            // A peer that gave up while queued: the next one may be fine.
            if (error == ECONNABORTED || error == EPROTO || error == EINTR)
                continue;
            return;  // the backlog is empty
        }
        acceptFailures_ = 0;
        TcpSocket* connection = Create();
        connection->AttachAccepted(fd);
        connection->SetParent(this);
        connection->SetDeleteByHandler();
        if (!Handler().Add(connection)) {
            delete connection;  // over the cap: closed at once, never announced
            continue;
        }
        connection->OnAccept();
        if (!connection->CloseAndDelete())
            connection->OnRead();
        if (connection->CloseAndDelete() && Handler().Withdraw(connection)) {
            connection->OnRemoved();
            delete connection;
        }
    }
}

void ListenSocketBase::BackOff()
{
    int delay = AcceptBackoffMs;
    for (int i = 0; i < acceptFailures_ && delay < MaxAcceptBackoffMs; ++i)
        delay *= 2;
    if (delay > MaxAcceptBackoffMs)
        delay = MaxAcceptBackoffMs;
    ++acceptFailures_;
    resumeAtMs_ = static_cast<int32_t>(static_cast<uint32_t>(platform::MonotonicMs()) + static_cast<uint32_t>(delay));
}

bool ListenSocketBase::WantRead() const
{
    return acceptFailures_ == 0 || platform::ClockDiff(platform::MonotonicMs(), resumeAtMs_) >= 0;
}

}  // namespace sockets
