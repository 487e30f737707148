// What a session needs of its player's connection: send in order, see how much is still queued,
// read what waits, close. Kernel thread only.
#pragma once

#include <cstddef>
#include <string>

#include "sockets/BlockRef.h"

class PlayerConnection {
public:
    // Sends now what the network takes and queues the rest, in order.
    virtual void SendToPlayer(const char* bytes, size_t count) = 0;
    // The same for bytes the connection may keep, so that queuing them copies nothing.
    virtual void SendToPlayer(std::string&& bytes) { SendToPlayer(bytes.data(), bytes.size()); }
    // The same for bytes of a shared block: the connection keeps a share of it until they are sent.
    virtual void SendToPlayer(const sockets::BlockRef& block, size_t offset, size_t count)
    {
        SendToPlayer(block.data() + offset, count);
    }
    // Between these two, sends are only queued; the second hands them to the network together.
    virtual void HoldSends() {}
    virtual void ReleaseSends() {}
    // Bytes queued and not yet taken by the network.
    virtual size_t PendingOutput() const = 0;
    // Closes the connection after the current socket pass.
    virtual void ClosePlayer() = 0;
    // Reads what the player sent and the kernel has not read yet (its commands run as usual);
    // nothing while reading is held.
    virtual void ReadPendingInput() {}
    // Holds or resumes reading the player's commands (they wait in the player's own buffers).
    virtual void HoldReading(bool /*held*/) {}
    virtual bool ReadingHeld() const { return false; }
    // Whether the kernel does not read the connection now, for the session's hold or because too
    // much output waits for the player.
    virtual bool ReadingStopped() const { return ReadingHeld(); }
    // Milliseconds the kernel has not read the connection over its life, up to now (kernel clock).
    virtual long long HeldMs(int /*now*/) const { return 0; }

protected:
    ~PlayerConnection() = default;
};
