#include "UpdateSettings.h"

#include "platform/Settings.h"

const char* const ProgramVersion = "1.0.25.56";
const char* const UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; VEXA RVT 1.0.25.56)";

// 192.0.2.1 is a documentation address and ".invalid" never resolves: no default reaches a real host.
std::string UpdateTypeUrlInternal()
{
    return platform::GetSetting("VEXA_UPDATE_TYPE_URL_INTERNAL", "http://192.0.2.1:8686/netype");
}

std::string UpdateTypeUrlPublic()
{
    return platform::GetSetting("VEXA_UPDATE_TYPE_URL_PUBLIC", "http://update-type.vexa.invalid:8888/netype");
}

std::string UpdateServerBase()
{
    return platform::GetSetting("VEXA_UPDATE_SERVER_BASE", "http://update.vexa.invalid:8888/");
}

std::string ReportBaseUrl() { return platform::GetSetting("VEXA_REPORT_BASE_URL", "http://stat.vexa.invalid/vod.gif?"); }

std::string UpdatePublicKey() { return platform::GetSetting("VEXA_UPDATE_PUBLIC_KEY", ""); }
