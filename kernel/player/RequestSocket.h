// A listener of the player front end: the kit's listener for RequestProcessSocket connections,
// and the dispatcher that carries its connections' events. Kernel thread only.
#pragma once

#include "kernel/events/EventDispatcher.h"
#include "kernel/player/RequestProcessSocket.h"
#include "sockets/ListenSocket.h"

class RequestSocket : public sockets::ListenSocket<RequestProcessSocket>, public EventDispatcher {
public:
    explicit RequestSocket(sockets::SocketHandler& handler) : sockets::ListenSocket<RequestProcessSocket>(handler) {}
};
