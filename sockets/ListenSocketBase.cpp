#include "ListenSocketBase.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "Ipv4Address.h"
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
        if (fd < 0)
            return;  // the backlog is empty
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

}  // namespace sockets
