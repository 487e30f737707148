#include "PushSettings.h"

#include "platform/Settings.h"

std::string PushServerBase() { return platform::GetSetting("VEXA_PUSH_SERVER_BASE", "http://localhost"); }

std::string PopupPageUrl()
{
    return platform::GetSetting("VEXA_POPUP_PAGE_URL", "http://localhost/common/velmopopup3-small.html");
}
