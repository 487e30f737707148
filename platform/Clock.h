// Monotonic clocks. The kernel's clock() milliseconds and GetTickCount both count from process
// start on the monotonic clock; differences are taken wrap-safe in 32 bits.
#pragma once

#include <cstdint>

#include "WinTypes.h"

// Any thread. Milliseconds since process start (wraps after about 49 days).
DWORD GetTickCount();

namespace platform {

// Any thread. Milliseconds since process start as the kernel's signed 32-bit clock value.
int32_t MonotonicMs();

// Any thread. now - then in 32-bit two's complement, as the kernel takes clock differences.
inline int32_t ClockDiff(int32_t now, int32_t then)
{
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
}

}  // namespace platform
