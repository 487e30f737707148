// Sends to a session's player on the session's connection; nothing once the connection is gone.
// Kernel thread only.
#pragma once

#include <cstddef>
#include <string>

class PlayerConnection;
class Session;
struct InvokeCommand;
namespace sockets {
class BlockRef;
}

class PlayerWriter {
public:
    explicit PlayerWriter(Session* session) : session(session) {}

    void Send(const char* bytes, size_t count);
    void Send(std::string&& bytes);
    void Send(const sockets::BlockRef& block, size_t offset, size_t count);

    // Sends made while one lives go to the network together when it ends (a data frame's head
    // and its chunks in one call).
    class Batch {
    public:
        explicit Batch(PlayerWriter& writer);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        PlayerConnection* connection_;
    };
    // Bytes still queued in the connection (0 without one).
    size_t Pending() const;

    Session* session;
};

// The invoke text framed as a command packet, sent whole.
void SendInvoke(PlayerWriter& writer, const InvokeCommand& command);
void SendHeartbeat(PlayerWriter& writer);
void SendStartLoadOK(PlayerWriter& writer);
void SendStopLoadOK(PlayerWriter& writer);
