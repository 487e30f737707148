#include "kernel/player/PlayerWriter.h"

#include <string>

#include "kernel/player/InvokeXml.h"
#include "kernel/player/PlayerConnection.h"
#include "kernel/player/PlayerPackets.h"
#include "kernel/player/Session.h"

void PlayerWriter::Send(const char* bytes, size_t count)
{
    if (session->connection != nullptr && count > 0)
        session->connection->SendToPlayer(bytes, count);
}

void PlayerWriter::Send(std::string&& bytes)
{
    if (session->connection != nullptr && !bytes.empty())
        session->connection->SendToPlayer(std::move(bytes));
}

void PlayerWriter::Send(const sockets::BlockRef& block, size_t offset, size_t count)
{
    if (session->connection != nullptr && count > 0)
        session->connection->SendToPlayer(block, offset, count);
}

PlayerWriter::Batch::Batch(PlayerWriter& writer) : connection_(writer.session->connection)
{
    if (connection_ != nullptr)
        connection_->HoldSends();
}

PlayerWriter::Batch::~Batch()
{
    if (connection_ != nullptr)
        connection_->ReleaseSends();
}

size_t PlayerWriter::Pending() const
{
    return session->connection != nullptr ? session->connection->PendingOutput() : 0;
}

void SendInvoke(PlayerWriter& writer, const InvokeCommand& command)
{
    PacketBytes packet = BuildCommandPacket(BuildInvokeXml(command));
    writer.Send(packet.data.get(), static_cast<size_t>(packet.length));
}

void SendHeartbeat(PlayerWriter& writer)
{
    InvokeCommand heartbeat;
    heartbeat.name = "Heartbeat";
    heartbeat.arguments.push_back({"number", std::to_string(writer.session->loadedTime)});
    heartbeat.arguments.push_back({"number", std::to_string(writer.session->reserved)});
    SendInvoke(writer, heartbeat);
}

void SendStartLoadOK(PlayerWriter& writer)
{
    InvokeCommand ok;
    ok.name = "StartLoadOK";
    SendInvoke(writer, ok);
}

void SendStopLoadOK(PlayerWriter& writer)
{
    InvokeCommand ok;
    ok.name = "StopLoadOK";
    SendInvoke(writer, ok);
}
