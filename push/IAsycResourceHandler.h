// Receiver of parsed answers.
#pragma once

#include <cstdint>

class CResourceObj;

class IAsycResourceHandler {
public:
    // The fetcher's thread. result is the parsed answer, or null when the fetch failed.
    virtual void OnResult(CResourceObj* result, int32_t type, int32_t extra) = 0;

protected:
    ~IAsycResourceHandler() = default;
};
