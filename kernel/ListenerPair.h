// The two listening sockets of the player front end: the policy listener and the session listener.
#pragma once

class KernelServer;

// 11300 at start; after StartListeners the port the session listener bound.
extern int SessionPort;
// 17171 at start; after StartListeners the engine's HTTP port from its shared memory.
extern int EnginePort;

class ListenerPair {
public:
    explicit ListenerPair(KernelServer* server) : server(server) {}

    KernelServer* server;
};

// Kernel thread, once when it starts: binds both listeners, reads the engine port, registers the
// handlers.
void StartListeners(ListenerPair* listeners);
// Kernel thread, when it ends: removes the handlers and closes both listeners.
void StopListeners(ListenerPair* listeners);
