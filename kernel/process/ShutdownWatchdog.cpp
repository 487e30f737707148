#include "kernel/process/ShutdownWatchdog.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "kernel/process/KernelLog.h"
#include "platform/StartThread.h"

ShutdownWatchdog::ShutdownWatchdog(int boundMs)
{
    if (boundMs <= 0)
        return;
    try {
        thread_ = platform::StartThread([this, boundMs] { Watch(boundMs); });
    } catch (const std::exception&) {
        // Without a thread the shut-down goes on unbounded, as before.
    }
}

ShutdownWatchdog::~ShutdownWatchdog() { Disarm(); }

void ShutdownWatchdog::Disarm()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        disarmed_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ShutdownWatchdog::Watch(int boundMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return disarmed_; }))
        return;
    char message[128];
    std::snprintf(message, sizeof message, "shut-down did not end within %d ms; ending the process", boundMs);
    // The stuck thread may hold the log's lock: write without it.
    KernelLog::ErrorUnlocked(message);
    // The stop line; stdio's lock may be held by the stuck thread too.
    char line[160];
    const int length = std::snprintf(line, sizeof line, "VexaKernel: the shut-down did not end within %d ms (exit code %d)\n",
                                     boundMs, ShutdownStuckExitCode & 0xFF);
    if (length > 0) {
        ssize_t written = ::write(STDERR_FILENO, line, std::min(static_cast<size_t>(length), sizeof line - 1));
        (void)written;
    }
    _exit(ShutdownStuckExitCode);
}
