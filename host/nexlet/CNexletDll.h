// The client network and statistics library's process-wide object: the client's cache folder and
// the ids of this device and of this run.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class CNexletDll {
public:
    CNexletDll();
    CNexletDll(const CNexletDll&) = delete;
    CNexletDll& operator=(const CNexletDll&) = delete;

    // Any thread. The client's cache folder, without a trailing backslash:
    // <local application data>\Vexa\Cache. Not created here.
    std::u16string GetCachePath() const;
    // Any thread. This device's id: 32 hex digits, made once and kept in the registry
    // (HKEY_CURRENT_USER\Software\Vexa\Nexlet, "DeviceId").
    std::string GetUuid() const;
    // Any thread. The id of this run of the client, fixed for the life of the process.
    uint32_t GetStarupId() const;
    // Any thread. A new random id on each call.
    uint32_t GenRandomId();
    // For tests: a run id of their choosing.
    void SetStarupIdForTests(uint32_t id) { startupId_ = id; }

private:
    std::atomic<uint32_t> startupId_;
};

// Any thread. The library's one CNexletDll object.
CNexletDll* fnNexletDll();
