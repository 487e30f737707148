// Receiver of CTaskModule's completions.
#pragma once

#include <cstdint>

class CResourceArg;

class IResourceCallback {
public:
    // The fetcher's thread, once per fetch. error 0: the arg holds the answer's body; otherwise
    // one of the NexletError codes. The receiver deletes the arg.
    virtual int OnResource(int32_t error, CResourceArg* arg) = 0;

protected:
    ~IResourceCallback() = default;
};
