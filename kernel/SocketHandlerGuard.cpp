#include "SocketHandlerGuard.h"

#include <stdexcept>

namespace {
SocketHandlerGuard* guardInstance = nullptr;
}

SocketHandlerGuard::SocketHandlerGuard()
{
    if (guardInstance != nullptr)
        throw std::runtime_error("singleton class error.");
}

SocketHandlerGuard& SocketHandlerGuard::Instance()
{
    if (guardInstance == nullptr)
        guardInstance = new SocketHandlerGuard();
    return *guardInstance;
}

// Placeholder until the socket layer lands: no socket is ever held.
bool SocketHandlerGuard::HasSockets() { return false; }

void SocketHandlerGuard::Select(long, long) {}

void SocketHandlerGuard::Wakeup() {}
