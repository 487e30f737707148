#include "PushSettings.h"

#include "platform/Settings.h"

std::string PushServerBase() { return platform::GetSetting("VEXA_PUSH_SERVER_BASE", "http://localhost"); }

std::string PopupPageUrl()
{
    return platform::GetSetting("VEXA_POPUP_PAGE_URL", "http://localhost/common/velmopopup3-small.html");
}

uint32_t PopupLoadLimitMs()
{
    constexpr uint32_t kDefault = 60000;
    std::string text = platform::GetSetting("VEXA_POPUP_LOAD_LIMIT_MS", "");
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return kDefault;
    uint32_t value = static_cast<uint32_t>(std::stoul(text));
    return value == 0 ? kDefault : value;
}
