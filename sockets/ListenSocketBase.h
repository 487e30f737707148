// A listening TCP socket: SO_REUSEADDR, non-blocking, backlog 20 by default. Each accepted
// connection is made by Create, gets this listener as parent, is owned by the handler and joins
// it; beyond the handler's cap it is closed at once. Handler thread only.
//
// A wake-up takes every connection waiting in the backlog, and reads what each has already sent
// right after its OnAccept, so a burst of peers that said what they want is served (or refused)
// at once. A connection closed while it was being accepted leaves the handler at once and holds
// no slot.
//
// An accept that fails for want of resources (descriptors, buffers) leaves the connection in the
// backlog and the listener readable: the listener then stops watching for AcceptBackoffMs
// (doubled on each failure in a row, up to MaxAcceptBackoffMs), so the handler sleeps instead of
// spinning until descriptors come free.
#pragma once

#include <cstdint>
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
    // False while the listener backs off after a failed accept.
    bool WantRead() const override;

    static constexpr int AcceptBackoffMs = 50;
    static constexpr int MaxAcceptBackoffMs = 1000;
    // Failed accepts in a row (0 once one succeeds), for tests and logs.
    int AcceptFailures() const { return acceptFailures_; }

protected:
    virtual TcpSocket* Create() = 0;

private:
    void BackOff();

    int bindError_ = 0;
    int acceptFailures_ = 0;
    int32_t resumeAtMs_ = 0;
};

}  // namespace sockets
