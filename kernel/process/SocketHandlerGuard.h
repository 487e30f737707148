// The kernel's accessor of the global socket handler.
#pragma once

#include <cstddef>

namespace sockets {
class Socket;
}

class SocketHandlerGuard {
public:
    // Kernel thread. Created on first use; a second construction throws "singleton class error.".
    static SocketHandlerGuard& Instance();

    // Kernel thread. Whether the handler holds any socket, counting those waiting to be added or
    // removed.
    bool HasSockets();
    // Kernel thread. Waits for socket activity up to the timeout and runs the callbacks.
    void Select(long seconds, long microseconds);
    // Any thread. Ends a running Select at once.
    void Wakeup();
    // Kernel thread. Hands a socket to the handler, which takes it over at its next Select;
    // false when the handler is full.
    bool Add(sockets::Socket* socket);
    // Kernel thread. The same for a socket that may use the reserved slots (engine fetches).
    bool AddReserved(sockets::Socket* socket);
    // Kernel thread. How many slots only AddReserved may fill.
    void SetReservedSlots(size_t slots);

    SocketHandlerGuard(const SocketHandlerGuard&) = delete;
    SocketHandlerGuard& operator=(const SocketHandlerGuard&) = delete;

private:
    SocketHandlerGuard();
};
