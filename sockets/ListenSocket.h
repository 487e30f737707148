// A listener whose accepted connections are of class X (a TcpSocket constructed on the handler).
#pragma once

#include "ListenSocketBase.h"
#include "SocketHandler.h"

namespace sockets {

template <class X>
class ListenSocket : public ListenSocketBase {
public:
    explicit ListenSocket(SocketHandler& handler) : ListenSocketBase(handler) {}

protected:
    TcpSocket* Create() override { return new X(Handler()); }
};

}  // namespace sockets
