// What the stand-in engine of the binding tests records.
#pragma once

#include <cstdint>

struct TestEngineRecord {
    int calls;
    char order[16];  // 'i' init, 's' start, 'p' stop, 't' test
    char kernelDir[512];
    char appDir[512];
    char cacheDir[512];
    char offlineDir[512];
    uint32_t cacheSizeLow;
    uint32_t cacheSizeHigh;
    uint32_t zeros;
};

typedef TestEngineRecord* (*TestEngineRecordProc)();
