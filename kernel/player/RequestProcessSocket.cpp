#include "kernel/player/RequestProcessSocket.h"

#include <algorithm>

#include "kernel/events/Event.h"
#include "kernel/player/RequestSocket.h"
#include "kernel/process/KernelClock.h"
#include "platform/Clock.h"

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

void RequestProcessSocket::Raise(SocketEvent& event)
{
    event.socket = this;
    if (EventDispatcher* parent = ParentDispatcher())
        parent->dispatchEvent(&event);
}

void RequestProcessSocket::OnAccept()
{
    SocketEvent event(EventType::CONNECT);
    event.accept = true;
    Raise(event);
    if (!event.accept) {
        OnRead();
        Close();
    }
}

void RequestProcessSocket::OnDisconnect()
{
    SocketEvent event(EventType::DISCONNECT);
    Raise(event);
}

void RequestProcessSocket::OnRawData(const char* bytes, size_t count)
{
    EventDispatcher* parent = ParentDispatcher();
    if (parent == nullptr || !parent->hasEventListener(EventType::BUFFER_TO_READ))
        return;
    SocketEvent event(EventType::BUFFER_TO_READ);
    event.data = bytes;
    event.length = static_cast<int>(count);
    Raise(event);
}

void RequestProcessSocket::ReadPendingInput()
{
    if (!CloseAndDelete() && GetSocket() >= 0 && IsConnected() && !ReadingPaused())
        OnRead();
}

void RequestProcessSocket::OnWrite()
{
    sockets::TcpSocket::OnWrite();
    UpdateReading();
}

void RequestProcessSocket::UpdateReading()
{
    const size_t queued = GetOutputLength();
    if (queued > MaxQueuedOutput)
        outputOverCap_ = true;
    else if (queued < ResumeQueuedOutput)
        outputOverCap_ = false;
    const bool paused = readingHeld_ || outputOverCap_;
    if (paused == ReadingPaused())
        return;
    const int now = KernelClock();
    if (paused)
        heldSince_ = now;
    else
        heldMs_ += std::max(0, platform::ClockDiff(now, heldSince_));
    PauseReading(paused);
}

long long RequestProcessSocket::HeldMs(int now) const
{
    return heldMs_ + (ReadingPaused() ? std::max(0, platform::ClockDiff(now, heldSince_)) : 0);
}
