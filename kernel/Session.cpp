#include "Session.h"

#include "KernelSettings.h"

Session::Session(int key, RequestProcessSocket* connection)
    : id(key), connection(connection), packetBuffer(PacketBufferCapacity, MaxPacketBytes())
{
}

// Placeholder until the session commands land: commands are read but not run.
void Session::DispatchCommand(const InvokeCommand&) {}
