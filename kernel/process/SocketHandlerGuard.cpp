#include "kernel/process/SocketHandlerGuard.h"

#include <mutex>
#include <stdexcept>

#include "kernel/process/RemoveableSocketHandler.h"

namespace {
// Locked because the shut-down's Wakeup may reach Instance from the main thread.
std::mutex guardMutex;
SocketHandlerGuard* guardInstance = nullptr;
}

SocketHandlerGuard::SocketHandlerGuard()
{
    if (guardInstance != nullptr)
        throw std::runtime_error("singleton class error.");
}

SocketHandlerGuard& SocketHandlerGuard::Instance()
{
    std::lock_guard<std::mutex> lock(guardMutex);
    if (guardInstance == nullptr)
        guardInstance = new SocketHandlerGuard();
    return *guardInstance;
}

bool SocketHandlerGuard::HasSockets() { return GlobalSocketHandler.GetCount() > 0; }

void SocketHandlerGuard::Select(long seconds, long microseconds) { GlobalSocketHandler.Select(seconds, microseconds); }

void SocketHandlerGuard::Wakeup() { GlobalSocketHandler.Wakeup(); }

bool SocketHandlerGuard::Add(sockets::Socket* socket) { return GlobalSocketHandler.Add(socket); }

bool SocketHandlerGuard::AddReserved(sockets::Socket* socket) { return GlobalSocketHandler.AddReserved(socket); }

void SocketHandlerGuard::SetReservedSlots(size_t slots) { GlobalSocketHandler.SetReservedSlots(slots); }
