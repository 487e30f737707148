// The two listening sockets of the player front end, the policy listener and the session
// listener, and the handlers of their connections' events. Kernel thread only.
#pragma once

#include "kernel/events/IEventDispatcher.h"
#include "kernel/player/ConnectionGate.h"
#include "kernel/player/RequestSocket.h"

class KernelServer;
class Session;
class SessionManager;
namespace sockets {
class Socket;
}

// 11300 at start; after StartListeners the port the session listener bound (0 when none).
extern int SessionPort;
// 17171 at start; after StartListeners the engine's HTTP port from its shared memory.
extern int EnginePort;

constexpr int DefaultPolicyPort = 843;
constexpr int DefaultSessionPort = 11300;
// Both listeners take connections from this machine only.
extern const char* const ListenerAddress;

class ListenerPair : public EventListener {
public:
    explicit ListenerPair(KernelServer* server);

    // The handlers, registered by StartListeners.
    void OnPolicyConnect(Event* event);
    void OnPolicyDisconnect(Event* event);
    void OnSessionConnect(Event* event);
    void OnSessionDisconnect(Event* event);
    void OnPolicyData(Event* event);
    void OnSessionData(Event* event);

    RequestSocket policyListener;
    RequestSocket sessionListener;
    KernelServer* server;
    // The policy port; tests bind a free one instead of 843.
    int policyPort = DefaultPolicyPort;
    // Connections of the policy port until they have asked.
    ConnectionGate gate;

    // Handler slots kept free for new connections: below this many, connections left without a
    // session are closed, oldest first.
    static constexpr size_t SpareSlots = 6;
    // Kernel thread: closes connections left without a session while free slots run short.
    void MakeRoom();

private:
    SessionManager* Sessions() const;
    // Cuts the session's packets out of received bytes and runs their commands.
    void ReadPackets(Session* session, RequestProcessSocket* connection, const char* bytes, int count);
};

// Kernel thread, once when it starts: binds both listeners, reads the engine port, registers the
// handlers, and keeps the engine fetches' socket slots.
void StartListeners(ListenerPair* listeners);
// Kernel thread, on every session pass: closes the policy connections that waited too long, and
// makes room when slots run short.
void CloseIdleConnections(ListenerPair* listeners, int now);
// Kernel thread, when it ends: removes the handlers and closes both listeners and the policy
// connections. Sessions' connections stay open.
void StopListeners(ListenerPair* listeners);
// Binds the listener on the loopback address; 0 on success, -1 on failure.
int BindListener(int port, RequestSocket& listener);
// Hands a socket to the global handler, which takes it over at its next Select.
bool AddSocketToHandler(sockets::Socket* socket);
// The engine's port from its shared memory: false (port unchanged) when the mapping is missing,
// cannot be mapped or is shorter than 14 bytes.
bool ReadEnginePort(int& port);
