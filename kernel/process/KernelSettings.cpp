#include "kernel/process/KernelSettings.h"

#include <string>

#include "platform/Settings.h"

namespace {
constexpr int DefaultMaxPacketBytes = 16 * 1024 * 1024;
constexpr long long MaxPacketBytesLimit = 1LL << 30;
}  // namespace

std::string SiteDomain() { return platform::GetSetting("VEXA_SITE_DOMAIN", "vexa.invalid"); }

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
