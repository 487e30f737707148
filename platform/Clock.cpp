#include "Clock.h"

#include <chrono>

namespace {

const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

uint64_t ElapsedMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - processStart).count());
}

}  // namespace

DWORD GetTickCount() { return static_cast<DWORD>(ElapsedMs()); }

namespace platform {

int32_t MonotonicMs() { return static_cast<int32_t>(static_cast<uint32_t>(ElapsedMs())); }

}  // namespace platform
