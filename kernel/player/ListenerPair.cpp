#include "kernel/player/ListenerPair.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/acc/AccCommunication.h"
#include "kernel/acc/EngineExports.h"
#include "kernel/events/Event.h"
#include "kernel/player/InvokeXml.h"
#include "kernel/player/PacketCursor.h"
#include "kernel/player/PolicyFile.h"
#include "kernel/player/RefusalLog.h"
#include "kernel/player/Session.h"
#include "kernel/player/SessionManager.h"
#include "kernel/process/KernelClock.h"
#include "kernel/process/KernelLog.h"
#include "kernel/process/KernelServer.h"
#include "kernel/process/KernelSettings.h"
#include "kernel/process/RemoveableSocketHandler.h"
#include "kernel/process/SessionHost.h"
#include "kernel/process/SocketHandlerGuard.h"
#include "platform/FileMapping.h"
#include "platform/HeapTrim.h"
#include "sockets/Ipv4Address.h"

int SessionPort = DefaultSessionPort;
int EnginePort = DefaultEnginePort;
const char* const ListenerAddress = "127.0.0.1";

namespace {

constexpr int LastPort = 65535;
// The port is the 16 bits at EnginePortOffset, so the block must reach past them.
constexpr SIZE_T MinEngineMappingBytes = EnginePortOffset + 2;

// The handlers, in the order they are registered and removed.
struct Registration {
    RequestSocket* listener;
    const std::string& type;
    EventCallback callback;
};

std::vector<Registration> Registrations(ListenerPair* pair)
{
    return {
        {&pair->policyListener, EventType::CONNECT, MakeEventCallback(&ListenerPair::OnPolicyConnect)},
        {&pair->sessionListener, EventType::CONNECT, MakeEventCallback(&ListenerPair::OnSessionConnect)},
        {&pair->sessionListener, EventType::DISCONNECT, MakeEventCallback(&ListenerPair::OnSessionDisconnect)},
        {&pair->policyListener, EventType::DISCONNECT, MakeEventCallback(&ListenerPair::OnPolicyDisconnect)},
        {&pair->policyListener, EventType::BUFFER_TO_READ, MakeEventCallback(&ListenerPair::OnPolicyData)},
        {&pair->sessionListener, EventType::BUFFER_TO_READ, MakeEventCallback(&ListenerPair::OnSessionData)},
    };
}

// Commands at least this long are rare (long resource descriptions and metadata).
constexpr size_t LargeCommandBytes = 64 * 1024;

void SendPolicyAnswer(RequestProcessSocket* connection)
{
    connection->Send(PolicyAnswer(SiteDomain(), SessionPort));
}

}  // namespace

ListenerPair::ListenerPair(KernelServer* server)
    : policyListener(GlobalSocketHandler), sessionListener(GlobalSocketHandler), server(server)
{
}

SessionManager* ListenerPair::Sessions() const { return server->sessionHost->sessionManager; }

int BindListener(int port, RequestSocket& listener)
{
    if (port <= 0 || port > LastPort)
        return -1;
    return listener.Bind(sockets::Ipv4Address(ListenerAddress, static_cast<uint16_t>(port)), "tcp");
}

bool AddSocketToHandler(sockets::Socket* socket)
{
    SocketHandlerGuard::Instance().Add(socket);
    return true;
}

bool ReadEnginePort(int& port)
{
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, TRUE, EnginePortMappingName);
    if (mapping == nullptr)
        return false;
    bool read = false;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view != nullptr) {
        if (platform::MappedViewSize(view) >= MinEngineMappingBytes) {
            const unsigned char* bytes = static_cast<const unsigned char*>(view) + EnginePortOffset;
            port = bytes[0] | (bytes[1] << 8);
            read = true;
        }
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return read;
}

void StartListeners(ListenerPair* listeners)
{
    if (BindListener(listeners->policyPort, listeners->policyListener) == 0)
        AddSocketToHandler(&listeners->policyListener);

    int port = SessionPort;
    while (port <= LastPort && BindListener(port, listeners->sessionListener) != 0)
        ++port;
    if (port <= LastPort) {
        AddSocketToHandler(&listeners->sessionListener);
        SessionPort = port;
    } else {
        KernelLog::Error("no session port could be bound from %d to %d", SessionPort, LastPort);
        SessionPort = 0;
    }

    ReadEnginePort(EnginePort);
    SocketHandlerGuard::Instance().SetReservedSlots(static_cast<size_t>(SessionManager::MaxSessions) *
                                                    FetchSlotsPerSession);

    for (const Registration& r : Registrations(listeners))
        r.listener->addEventListener(r.type, listeners, r.callback);
}

void StopListeners(ListenerPair* listeners)
{
    for (const Registration& r : Registrations(listeners))
        r.listener->removeEventListener(r.type, listeners, r.callback);
    // Without the handlers nothing would tell the gate when these end.
    listeners->gate.CloseAll();
    listeners->policyListener.Close();
    listeners->sessionListener.Close();
}

void CloseIdleConnections(ListenerPair* listeners, int now)
{
    listeners->gate.CloseExpired(now);
    listeners->MakeRoom();
}

void ListenerPair::MakeRoom()
{
    sockets::SocketHandler& handler = GlobalSocketHandler;
    const size_t limit = sockets::SocketHandler::MaxSockets - handler.GetReservedSlots();
    while (handler.GetOpenCount() + SpareSlots > limit && Sessions()->CloseOldestLeftConnection())
        RefusalLog::Info("closing a connection left without a session, the oldest one, to make room");
}

void ListenerPair::OnPolicyConnect(Event* event)
{
    MakeRoom();
    gate.Admit(static_cast<SocketEvent*>(event)->socket, KernelClock());
}

void ListenerPair::OnPolicyDisconnect(Event* event) { gate.Forget(static_cast<SocketEvent*>(event)->socket); }

void ListenerPair::OnSessionConnect(Event* event)
{
    SocketEvent* e = static_cast<SocketEvent*>(event);
    MakeRoom();
    // The session begins with the connection; without one the connection is closed at once.
    if (!Sessions()->CreateSession(e->socket->ConnectionKey(), e->socket))
        e->accept = false;
}

void ListenerPair::OnSessionDisconnect(Event* event)
{
    SocketEvent* e = static_cast<SocketEvent*>(event);
    Sessions()->ConnectionEnded(e->socket);
    Session* session = Sessions()->FindSession(e->socket->ConnectionKey());
    if (session == nullptr)
        return;
    session->state = SessionClosing;
    session->connection = nullptr;  // the kit deletes the connection right after this event
}

void ListenerPair::OnPolicyData(Event* event)
{
    SocketEvent* e = static_cast<SocketEvent*>(event);
    ConnectionGate::Waiting* waiting = gate.Find(e->socket);
    if (waiting == nullptr) {
        e->socket->Close();
        return;
    }
    // Only the request's own bytes matter on this port.
    const size_t wanted = PolicyRequestBytes - std::min(waiting->bytes.size(), PolicyRequestBytes);
    waiting->bytes.append(e->data, std::min(static_cast<size_t>(e->length), wanted));
    switch (ClassifyGreeting(waiting->bytes)) {
    case Greeting::Partial:
        return;
    case Greeting::PolicyRequest:
        SendPolicyAnswer(e->socket);
        break;
    case Greeting::Other:
        RefusalLog::Info("closing connection %d to the policy port: no policy request", e->socket->ConnectionKey());
        break;
    }
    // The policy port serves one answer per connection and nothing else.
    gate.Close(e->socket);
}

void ListenerPair::OnSessionData(Event* event)
{
    SocketEvent* e = static_cast<SocketEvent*>(event);
    RequestProcessSocket* connection = e->socket;
    Session* session = Sessions()->FindSession(connection->ConnectionKey());
    if (session == nullptr) {
        // A connection whose session has ended: a policy request is still answered, the rest
        // is dropped.
        if (IsPolicyRequest(e->data, static_cast<size_t>(e->length)))
            SendPolicyAnswer(connection);
        return;
    }
    session->heardFrom = true;
    if (IsPolicyRequest(e->data, static_cast<size_t>(e->length))) {
        SendPolicyAnswer(connection);
        session->greeting.clear();
        return;
    }
    if (session->packetSeen) {
        ReadPackets(session, connection, e->data, e->length);
        return;
    }
    // Before the first packet a policy request may also come in pieces.
    session->greeting.append(e->data, static_cast<size_t>(e->length));
    switch (ClassifyGreeting(session->greeting)) {
    case Greeting::Partial:
        return;
    case Greeting::PolicyRequest:
        // What followed the request is ignored, as in a single block.
        SendPolicyAnswer(connection);
        session->greeting.clear();
        return;
    case Greeting::Other:
        break;
    }
    session->packetSeen = true;
    const std::string bytes = std::move(session->greeting);
    session->greeting.clear();
    ReadPackets(session, connection, bytes.data(), static_cast<int>(bytes.size()));
}

void ListenerPair::ReadPackets(Session* session, RequestProcessSocket* connection, const char* bytes, int count)
{
    PacketCursor cursor;
    cursor.data = bytes;
    cursor.remaining = count;
    while (cursor.remaining > 0) {
        std::string text;
        PacketStatus status = ExtractPacket(session->packetBuffer, cursor, text);
        if (status == PacketStatus::Refused) {
            RefusalLog::Error("[session=%d] packet refused, closing the connection", session->id);
            session->state = SessionClosing;
            connection->Close();
            return;
        }
        if (status == PacketStatus::Complete) {
            const int key = session->id;
            const bool withinCredit = session->ChargeCommandBytes(text.size(), KernelClock());
            InvokeCommand command;
            if (ParseInvokeXml(text, command))
                session->DispatchCommand(command);
            // Parsing a large command leaves megabytes of freed nodes behind; give them back.
            if (text.size() >= LargeCommandBytes)
                platform::TrimHeap();
            if (!withinCredit) {
                // The rest of this block is read; the connection waits for the session pass.
                connection->HoldReading(true);
            }
            if (Sessions()->FindSession(key) != session)
                return;
        }
    }
}
