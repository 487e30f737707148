// Sends to a session's player on the session's connection; nothing once the connection is gone.
// Kernel thread only.
#pragma once

#include <cstddef>
#include <string>

class Session;
struct InvokeCommand;

class PlayerWriter {
public:
    explicit PlayerWriter(Session* session) : session(session) {}

    void Send(const char* bytes, size_t count);
    void Send(std::string&& bytes);
    // Bytes still queued in the connection (0 without one).
    size_t Pending() const;

    Session* session;
};

// The invoke text framed as a command packet, sent whole.
void SendInvoke(PlayerWriter& writer, const InvokeCommand& command);
void SendHeartbeat(PlayerWriter& writer);
void SendStartLoadOK(PlayerWriter& writer);
void SendStopLoadOK(PlayerWriter& writer);
