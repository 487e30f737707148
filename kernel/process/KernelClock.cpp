#include "kernel/process/KernelClock.h"

#include <atomic>

#include "platform/Clock.h"

namespace {

std::atomic<KernelClockFunction> clockFunction{nullptr};

}  // namespace

int KernelClock()
{
    KernelClockFunction clock = clockFunction.load();
    return clock != nullptr ? clock() : platform::MonotonicMs();
}

void SetKernelClock(KernelClockFunction clock) { clockFunction.store(clock); }
