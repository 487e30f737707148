#include "UpdateRequestLimits.h"

#include <chrono>


namespace {

std::shared_ptr<std::atomic<bool>> CancelFlag()
{
    static std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
    return flag;
}

}  // namespace

int64_t PayloadDeadlineMs(const UpdateDeadlines& deadlines, int64_t expectedBytes)
{
    int64_t rate = deadlines.payloadBytesPerSecond > 0 ? deadlines.payloadBytesPerSecond : 1;
    int64_t bytes = expectedBytes > 0 ? expectedBytes : 0;
    return deadlines.payloadBaseMs + bytes / rate * 1000 + bytes % rate * 1000 / rate;
}

framework::HttpTimeouts WithDeadline(framework::HttpTimeouts base, int64_t ms)
{
    base.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
    base.cancel = CancelFlag();
    return base;
}

void CancelUpdaterRequests() { CancelFlag()->store(true); }

bool UpdaterRequestsCancelled() { return CancelFlag()->load(); }

const platform::NumberSetting MaxPayloadBytesSetting = {"VEXA_UPDATE_MAX_PAYLOAD_BYTES", DefaultMaxPayloadBytes, 1,
                                                        1LL << 40, "bytes"};

int64_t MaxPayloadBytes() { return platform::NumberSettingOrDefault(MaxPayloadBytesSetting); }
