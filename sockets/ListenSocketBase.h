// A listening TCP socket: SO_REUSEADDR, non-blocking, backlog 20 by default. Each accepted
// connection is made by Create, gets this listener as parent, is owned by the handler and joins
// it; beyond the handler's cap it is closed at once. Handler thread only.
#pragma once

#include <string>

#include "Socket.h"

namespace sockets {

class Ipv4Address;
class TcpSocket;

class ListenSocketBase : public Socket {
public:
    static constexpr int DefaultBacklog = 20;
    // Connections taken from the backlog per wake-up.
    static constexpr int AcceptsPerWakeup = 16;

    explicit ListenSocketBase(SocketHandler& handler) : Socket(handler) {}

    // 0 when bound and listening; -1 otherwise (a failed socket is closed, so Bind may be called
    // again). protocol must be "tcp".
    int Bind(const Ipv4Address& address, const std::string& protocol, int backlog = DefaultBacklog);
    // The errno of the last failed Bind (EINVAL for a bad address or protocol); 0 after a success.
    int BindError() const { return bindError_; }
    // The port actually bound (useful after binding port 0); 0 when not bound.
    int GetPort() const;

    // Closes the listening descriptor at once and leaves the handler; accepted connections stay.
    void Close() override;

    void OnRead() override;

protected:
    virtual TcpSocket* Create() = 0;

private:
    int bindError_ = 0;
};

}  // namespace sockets
