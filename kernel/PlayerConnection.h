// What a session needs of its player's connection: send in order, see how much is still queued,
// close. Kernel thread only.
#pragma once

#include <cstddef>

class PlayerConnection {
public:
    // Sends now what the network takes and queues the rest, in order.
    virtual void SendToPlayer(const char* bytes, size_t count) = 0;
    // Bytes queued and not yet taken by the network.
    virtual size_t PendingOutput() const = 0;
    // Closes the connection after the current socket pass.
    virtual void ClosePlayer() = 0;

protected:
    ~PlayerConnection() = default;
};
