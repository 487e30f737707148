#include "PushSettings.h"

#include "platform/Settings.h"

namespace {

const platform::NumberSetting PopupLoadLimitSetting = {"VEXA_POPUP_LOAD_LIMIT_MS", 60000, 1, 999999999,
                                                       "milliseconds"};

}  // namespace

std::string PushServerBase() { return platform::GetSetting("VEXA_PUSH_SERVER_BASE", "http://localhost"); }

std::string PopupPageUrl()
{
    return platform::GetSetting("VEXA_POPUP_PAGE_URL", "http://localhost/common/velmopopup3-small.html");
}

uint32_t PopupLoadLimitMs() { return static_cast<uint32_t>(platform::NumberSettingOrDefault(PopupLoadLimitSetting)); }

bool CheckPushSettings(std::string* problem)
{
    long long value = 0;
    return platform::ReadNumberSetting(PopupLoadLimitSetting, &value, problem);
}
