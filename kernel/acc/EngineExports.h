// The call contract of the acceleration engine VexaKernelX: its four exports. Arguments are
// 32-bit words but for the folders (UTF-16 texts ending with a separator); the cache size goes as
// its low and then its high 32-bit word. No result is examined.
#pragma once

#include <cstdint>

typedef void (*KernelInitProc)(const char16_t* kernelDir, const char16_t* appDir, uint32_t zero1, uint32_t zero2,
                               const char16_t* cacheDir, uint32_t cacheSizeLow, uint32_t cacheSizeHigh,
                               uint32_t zero3, const char16_t* offlineDir, uint32_t zero4);
typedef void (*KernelStartProc)();
typedef void (*KernelStopProc)();
typedef void (*KernelTestProc)();

// The named mapping that announces the engine's HTTP port (little-endian 16 bits at byte 12).
extern const char16_t* const EnginePortMappingName;
constexpr unsigned EnginePortOffset = 12;
constexpr int DefaultEnginePort = 17171;
