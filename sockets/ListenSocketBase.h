// A listening TCP socket: SO_REUSEADDR, non-blocking, backlog 20 by default. Each accepted
// connection is made by Create, gets this listener as parent, is owned by the handler and joins
// it; beyond the handler's cap it is closed at once. Handler thread only.
//
// A wake-up takes every connection waiting in the backlog, and reads what each has already sent
// right after its OnAccept, so a burst of peers that said what they want is served (or refused)
// at once. A connection closed while it was being accepted leaves the handler at once and holds
// no slot.
#pragma once

#include <string>

#include "Socket.h"
#include "SocketHandler.h"

namespace sockets {

class Ipv4Address;
class TcpSocket;

class ListenSocketBase : public Socket {
public:
    static constexpr int DefaultBacklog = 20;
    // Bounds one wake-up only under a flood that refills the backlog as fast as it is emptied: a
    // full backlog and the handler's whole set of sockets.
    static constexpr int MaxAcceptsPerWakeup = DefaultBacklog + static_cast<int>(SocketHandler::MaxSockets);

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
