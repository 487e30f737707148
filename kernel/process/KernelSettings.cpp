#include "kernel/process/KernelSettings.h"

#include <string>

// Real resource descriptions are tens of KiB; a packet is assembled and parsed on the kernel
// thread, so anything much larger only stalls the other players.
const platform::NumberSetting MaxPacketBytesSetting = {"VEXA_MAX_PACKET_BYTES", 1024 * 1024, 4, 1LL << 30, "bytes"};

std::string SiteDomain() { return platform::GetSetting("VEXA_SITE_DOMAIN", "vexa.invalid"); }

bool IsHostName(const std::string& text)
{
    constexpr size_t MaxNameBytes = 253;
    constexpr size_t MaxLabelBytes = 63;
    if (text.empty() || text.size() > MaxNameBytes)
        return false;
    size_t labelStart = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            const size_t length = i - labelStart;
            if (length == 0 || length > MaxLabelBytes || text[labelStart] == '-' || text[i - 1] == '-')
                return false;
            labelStart = i + 1;
            continue;
        }
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

int MaxPacketBytes() { return static_cast<int>(platform::NumberSettingOrDefault(MaxPacketBytesSetting)); }
