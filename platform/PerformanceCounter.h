// The high-resolution performance counter: nanoseconds of the monotonic clock.
#pragma once

#include <cstdint>

#include "WinTypes.h"

struct LARGE_INTEGER {
    int64_t QuadPart;
};

// Any thread. FALSE for a null argument.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
// Any thread. Counts per second (10^9). FALSE for a null argument.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
