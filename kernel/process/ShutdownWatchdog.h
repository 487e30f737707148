// The bound on the kernel's shut-down: while armed, a thread of its own waits; when the bound
// passes before Disarm, it logs why and ends the process, so a thread that never ends (a stuck
// join, a pool handler that never returns) cannot keep the process and its instance lock alive.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// The process's exit code when its shut-down ran past the bound.
constexpr int ShutdownStuckExitCode = -3;
constexpr int DefaultShutdownBoundMs = 10000;

class ShutdownWatchdog {
public:
    // Main thread, when the shut-down begins. boundMs <= 0 arms nothing.
    explicit ShutdownWatchdog(int boundMs);
    // Main thread. Disarm.
    ~ShutdownWatchdog();
    ShutdownWatchdog(const ShutdownWatchdog&) = delete;
    ShutdownWatchdog& operator=(const ShutdownWatchdog&) = delete;

    // Main thread, once the shut-down has ended: the watchdog thread ends without acting.
    void Disarm();

private:
    void Watch(int boundMs);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool disarmed_ = false;
    std::thread thread_;
};
