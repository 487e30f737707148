// One player session, the one of a player connection. Kernel thread only.
#pragma once

#include "PacketBuffer.h"
#include "SessionState.h"

class RequestProcessSocket;
struct InvokeCommand;

class Session {
public:
    // A new packet buffer starts at 512 KiB.
    static constexpr int PacketBufferCapacity = 0x80000;

    Session(int key, RequestProcessSocket* connection);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs a command read from the player.
    void DispatchCommand(const InvokeCommand& command);

    int id;                          // the connection's key
    SessionState state = SessionValidate;
    RequestProcessSocket* connection;  // null once the connection has ended
    PacketBuffer packetBuffer;
};
