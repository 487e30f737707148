#include "kernel/process/KernelServer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "kernel/player/ListenerPair.h"
#include "kernel/player/SessionManager.h"
#include "kernel/process/KernelClock.h"
#include "kernel/process/KernelExceptionFilter.h"
#include "kernel/process/SessionHost.h"
#include "kernel/process/SocketHandlerGuard.h"
#include "kernel/publish/PortPublishJob.h"
#include "kernel/publish/PortPublisher.h"
#include "platform/Clock.h"
#include "platform/ExceptionCodes.h"

std::atomic<bool> KernelRunning{true};
std::atomic<KernelServer*> CurrentKernel{nullptr};

namespace {

constexpr int SessionPassIntervalMs = 25;
constexpr int PublishIntervalMs = 120000;
constexpr int SelectWaitMs = 1000;

KernelServer* instance = nullptr;

std::atomic<KernelIdleWaitFunction> idleWaitFunction{nullptr};
std::atomic<KernelStartedFunction> startedHook{nullptr};

std::mutex wakeMutex;
std::condition_variable wakeCondition;
bool wakeRequested = false;

void RealIdleWait(int ms)
{
    std::unique_lock<std::mutex> lock(wakeMutex);
    wakeCondition.wait_for(lock, std::chrono::milliseconds(ms), [] { return wakeRequested || !KernelRunning.load(); });
    wakeRequested = false;
}

void KernelPass()
{
    KernelServer* kernel = KernelServer::Instance();
    if (kernel->socketGuard->HasSockets()) {
        const int wait = KernelPassWaitMs(KernelClock());
        kernel->socketGuard->Select(wait / 1000, (wait % 1000) * 1000);
    } else {
        KernelIdleWaitFunction wait = idleWaitFunction.load();
        (wait != nullptr ? wait : RealIdleWait)(SelectWaitMs);
    }
    int now = KernelClock();
    SessionHost* host = kernel->sessionHost;
    if (!KernelPassDue(now))
        return;
    host->sessionManager->Tick(now);
    CloseIdleConnections(kernel->listeners, now);
    PortPublishJob* job = host->publishJob;
    if (platform::ClockDiff(now, job->lastRunMs) >= PublishIntervalMs) {
        job->lastRunMs = now;
        PublishServicePort(job);
    } else if (PublishRetryDue(*job, now)) {
        RetryServicePort(job);  // the files that were being written, once more
    }
    host->lastTickMs = now;
}

}  // namespace

KernelServer::KernelServer()
{
    if (instance != nullptr)
        throw std::runtime_error("singleton class error.");
    sessionHost = new SessionHost();
    sessionHost->server = this;
    sessionHost->sessionManager = new SessionManager(this);
    sessionHost->publishJob = new PortPublishJob();
    listeners = new ListenerPair(this);
    socketGuard = &SocketHandlerGuard::Instance();
}

KernelServer* KernelServer::Instance()
{
    if (instance == nullptr)
        instance = new KernelServer();
    return instance;
}

int KernelPassWaitMs(int now)
{
    SessionHost* host = KernelServer::Instance()->sessionHost;
    const SessionManager::Work work = host->sessionManager->PendingWork(now);
    // A file left while it was being written is tried again soon, not at the loop's second.
    const int retry = PublishRetryWaitMs(*host->publishJob, now);
    const int cadence = SessionPassIntervalMs - platform::ClockDiff(now, host->lastTickMs);
    int idle = retry >= 0 ? std::min(std::max(retry, cadence), SelectWaitMs) : SelectWaitMs;
    if (!work.urgent) {
        // A heartbeat or a silence limit falls due: wake for it, at the pass cadence.
        if (work.dueMs >= 0)
            idle = std::min(idle, std::min(std::max(work.dueMs, cadence), SelectWaitMs));
        return std::max(idle, 0);
    }
    // The cadence is kept from the last pass, however often sockets woke the loop since.
    const int wait = std::max(work.gatherMs, cadence);
    return std::min(std::max(std::min(wait, idle), 0), SelectWaitMs);
}

bool KernelPassDue(int now)
{
    KernelServer* kernel = KernelServer::Instance();
    SessionHost* host = kernel->sessionHost;
    if (platform::ClockDiff(now, host->lastTickMs) < SessionPassIntervalMs)
        return false;
    // A pass without work would change nothing, and would hold back by 25 ms the one that sends
    // the bytes arriving right after it.
    const SessionManager::Work work = host->sessionManager->PendingWork(now);
    if (work.urgent)
        return work.gatherMs == 0;
    return work.any || kernel->listeners->gate.HasExpired(now) ||
           platform::ClockDiff(now, host->publishJob->lastRunMs) >= PublishIntervalMs ||
           PublishRetryDue(*host->publishJob, now);
}

void SetKernelIdleWait(KernelIdleWaitFunction wait) { idleWaitFunction.store(wait); }

void SetKernelStartedHook(KernelStartedFunction hook) { startedHook.store(hook); }

void WakeKernelThread()
{
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        wakeRequested = true;
    }
    wakeCondition.notify_all();
    SocketHandlerGuard::Instance().Wakeup();
}

void KernelTick() { platform::GuardedCall(KernelPass, KernelExceptionFilter); }

unsigned KernelThreadMain(void*)
{
    KernelServer* kernel = KernelServer::Instance();
    CurrentKernel.store(kernel);
    StartListeners(kernel->listeners);
    if (KernelStartedFunction started = startedHook.load())
        started(kernel->listeners);
    SessionHost* host = kernel->sessionHost;
    host->lastTickMs = KernelClock();
    // A player started with the kernel finds the port as soon as it can connect to it.
    host->publishJob->port = static_cast<uint16_t>(SessionPort & 0xFFFF);
    host->publishJob->lastRunMs = host->lastTickMs;
    platform::GuardedCall([host] { PublishServicePort(host->publishJob); }, KernelExceptionFilter);
    while (KernelRunning.load())
        KernelTick();
    host->publishJob->port = 0;
    PublishFinalPort(host->publishJob);
    StopListeners(kernel->listeners);
    CurrentKernel.store(nullptr);
    return 0;
}
