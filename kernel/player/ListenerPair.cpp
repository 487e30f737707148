#include "kernel/player/ListenerPair.h"

#include <string>
#include <vector>

#include "kernel/acc/EngineExports.h"
#include "kernel/events/Event.h"
#include "kernel/player/InvokeXml.h"
#include "kernel/player/PacketCursor.h"
#include "kernel/player/PolicyFile.h"
#include "kernel/player/Session.h"
#include "kernel/player/SessionManager.h"
#include "kernel/process/KernelLog.h"
#include "kernel/process/KernelServer.h"
#include "kernel/process/KernelSettings.h"
#include "kernel/process/RemoveableSocketHandler.h"
#include "kernel/process/SessionHost.h"
#include "kernel/process/SocketHandlerGuard.h"
#include "platform/FileMapping.h"
#include "sockets/Ipv4Address.h"

int SessionPort = DefaultSessionPort;
int EnginePort = DefaultEnginePort;
const char* const ListenerAddress = "127.0.0.1";

namespace {

constexpr int LastPort = 65535;
// The port is the 16 bits at EnginePortOffset, so the block must reach past them.
constexpr SIZE_T MinEngineMappingBytes = EnginePortOffset + 2;

// The five handlers, in the order they are registered and removed.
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
        {&pair->policyListener, EventType::BUFFER_TO_READ, MakeEventCallback(&ListenerPair::OnPolicyData)},
        {&pair->sessionListener, EventType::BUFFER_TO_READ, MakeEventCallback(&ListenerPair::OnSessionData)},
    };
}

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

    for (const Registration& r : Registrations(listeners))
        r.listener->addEventListener(r.type, listeners, r.callback);
}

void StopListeners(ListenerPair* listeners)
{
    for (const Registration& r : Registrations(listeners))
        r.listener->removeEventListener(r.type, listeners, r.callback);
    listeners->policyListener.Close();
    listeners->sessionListener.Close();
}

void ListenerPair::OnPolicyConnect(Event*) {}

void ListenerPair::OnSessionConnect(Event* event)
{
    SocketEvent* e = static_cast<SocketEvent*>(event);
    if (!Sessions()->CreateSession(e->socket->ConnectionKey(), e->socket))
        e->accept = false;
}

void ListenerPair::OnSessionDisconnect(Event* event)
{
    SocketEvent* e = static_cast<SocketEvent*>(event);
    Session* session = Sessions()->FindSession(e->socket->ConnectionKey());
    if (session == nullptr)
        return;
    session->state = SessionClosing;
    session->connection = nullptr;  // the kit deletes the connection right after this event
}

void ListenerPair::OnPolicyData(Event* event)
{
    SocketEvent* e = static_cast<SocketEvent*>(event);
    if (IsPolicyRequest(e->data, static_cast<size_t>(e->length)))
        SendPolicyAnswer(e->socket);
    // The policy port serves one answer per connection and nothing else.
    e->socket->Close();
}

void ListenerPair::OnSessionData(Event* event)
{
    SocketEvent* e = static_cast<SocketEvent*>(event);
    if (IsPolicyRequest(e->data, static_cast<size_t>(e->length))) {
        SendPolicyAnswer(e->socket);
        return;
    }
    // A connection whose session has already ended: its bytes are dropped.
    Session* session = Sessions()->FindSession(e->socket->ConnectionKey());
    if (session == nullptr)
        return;
    PacketCursor cursor;
    cursor.data = e->data;
    cursor.remaining = e->length;
    while (cursor.remaining > 0) {
        std::string text;
        PacketStatus status = ExtractPacket(session->packetBuffer, cursor, text);
        if (status == PacketStatus::Refused) {
            KernelLog::Error("[session=%d] packet refused, closing the connection", session->id);
            session->state = SessionClosing;
            e->socket->Close();
            return;
        }
        if (status == PacketStatus::Complete) {
            InvokeCommand command;
            if (ParseInvokeXml(text, command))
                session->DispatchCommand(command);
        }
    }
}
