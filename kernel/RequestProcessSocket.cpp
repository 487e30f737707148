#include "RequestProcessSocket.h"

#include "Event.h"
#include "RequestSocket.h"

namespace {
int lastConnectionKey = 0;

int NextConnectionKey()
{
    lastConnectionKey = lastConnectionKey == 0x7FFFFFFF ? 1 : lastConnectionKey + 1;
    return lastConnectionKey;
}
}  // namespace

RequestProcessSocket::RequestProcessSocket(sockets::SocketHandler& handler)
    : sockets::TcpSocket(handler), key_(NextConnectionKey())
{
}

RequestProcessSocket::~RequestProcessSocket() = default;

EventDispatcher* RequestProcessSocket::ParentDispatcher() const
{
    return dynamic_cast<RequestSocket*>(GetParent());
}

void RequestProcessSocket::OnAccept()
{
    EventDispatcher* parent = ParentDispatcher();
    if (parent == nullptr)
        return;
    SocketEvent event(EventType::CONNECT);
    event.socket = this;
    event.accept = true;
    parent->dispatchEvent(&event);
    if (!event.accept)
        Close();
}

void RequestProcessSocket::OnDisconnect()
{
    EventDispatcher* parent = ParentDispatcher();
    if (parent == nullptr)
        return;
    SocketEvent event(EventType::DISCONNECT);
    event.socket = this;
    parent->dispatchEvent(&event);
}

void RequestProcessSocket::OnRawData(const char* bytes, size_t count)
{
    EventDispatcher* parent = ParentDispatcher();
    if (parent == nullptr || !parent->hasEventListener(EventType::BUFFER_TO_READ))
        return;
    SocketEvent event(EventType::BUFFER_TO_READ);
    event.socket = this;
    event.data = bytes;
    event.length = static_cast<int>(count);
    parent->dispatchEvent(&event);
}
