// The player sessions, one per connection.
#pragma once

#include <atomic>

class KernelServer;

class SessionManager {
public:
    explicit SessionManager(KernelServer* server) : server_(server) {}

    // Kernel thread. One session pass at clock value now.
    void Tick(int now);
    // Any thread. Number of sessions; the window procedure reads it from the main thread.
    int SessionCount() const { return sessionCount_.load(); }

private:
    KernelServer* server_;
    std::atomic<int> sessionCount_{0};
};
