// The kernel thread's singleton and its loop. Everything here runs on the kernel thread unless a
// line says otherwise; the kernel side takes no locks.
#pragma once

#include <atomic>

class ListenerPair;
class SessionHost;
class SocketHandlerGuard;

class KernelServer {
public:
    // Kernel thread. Created on first use; a second construction throws "singleton class error.".
    static KernelServer* Instance();

    SessionHost* sessionHost = nullptr;
    ListenerPair* listeners = nullptr;
    SocketHandlerGuard* socketGuard = nullptr;

    KernelServer(const KernelServer&) = delete;
    KernelServer& operator=(const KernelServer&) = delete;

private:
    KernelServer();
};

// Cleared by the main thread to end the kernel loop.
extern std::atomic<bool> KernelRunning;
// Set by the kernel thread while it runs; read by the window procedure.
extern std::atomic<KernelServer*> CurrentKernel;

// Body of the kernel thread.
unsigned KernelThreadMain(void* argument);
// One guarded pass of the kernel loop.
void KernelTick();
// Kernel thread. How long the pass's Select may wait at clock value now: a second, unless a
// session can deliver or load (or is to end); then until 25 ms after the last pass, however often
// sockets woke the loop since, and never for a session that cannot send. A heartbeat or silence
// limit that falls due sooner shortens the wait to it.
int KernelPassWaitMs(int now);
// Kernel thread. Whether the session pass runs at clock value now: at most every 25 ms, and only
// when it has something to do.
bool KernelPassDue(int now);

// Any thread. Wakes the kernel thread out of its wait (used on shut-down).
void WakeKernelThread();

// Kernel thread, once the listeners are bound (the program's start line); null: nothing.
typedef void (*KernelStartedFunction)(ListenerPair* listeners);
void SetKernelStartedHook(KernelStartedFunction hook);  // main thread, before the kernel thread starts

// How a pass waits when no socket is held (up to ms, woken by WakeKernelThread); replaceable
// for tests.
typedef void (*KernelIdleWaitFunction)(int ms);
void SetKernelIdleWait(KernelIdleWaitFunction wait);  // null restores the real wait
