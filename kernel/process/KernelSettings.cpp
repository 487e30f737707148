#include "kernel/process/KernelSettings.h"

#include <string>

#include "platform/Settings.h"

namespace {
// Real resource descriptions are tens of KiB; a packet is assembled and parsed on the kernel
// thread, so anything much larger only stalls the other players.
constexpr int DefaultMaxPacketBytes = 1024 * 1024;
constexpr long long MaxPacketBytesLimit = 1LL << 30;
}  // namespace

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

int MaxPacketBytes()
{
    const std::string text = platform::GetSetting("VEXA_MAX_PACKET_BYTES", "");
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return DefaultMaxPacketBytes;
    long long value = std::stoll(text);
    if (value < 4 || value > MaxPacketBytesLimit)
        return DefaultMaxPacketBytes;
    return static_cast<int>(value);
}
