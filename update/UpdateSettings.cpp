#include "UpdateSettings.h"

#include "platform/Settings.h"

// The build's key (the CMake cache variable VEXA_UPDATE_PUBLIC_KEY); empty when none was given.
#ifndef VEXA_BUILTIN_UPDATE_PUBLIC_KEY
#define VEXA_BUILTIN_UPDATE_PUBLIC_KEY ""
#endif

const char* const ProgramVersion = "1.0.25.56";
const char* const UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; VEXA RVT 1.0.25.56)";

// Defaults stay on this machine (the loopback address, or the name "localhost"); the service's real
// addresses are deployment settings.
std::string UpdateTypeUrlInternal()
{
    return platform::GetSetting("VEXA_UPDATE_TYPE_URL_INTERNAL", "http://127.0.0.1:8686/netype");
}

std::string UpdateTypeUrlPublic()
{
    return platform::GetSetting("VEXA_UPDATE_TYPE_URL_PUBLIC", "http://localhost:8888/netype");
}

std::string UpdateServerBase()
{
    std::string base = platform::GetSetting("VEXA_UPDATE_SERVER_BASE", "http://localhost:8888/");
    // The channel folder is appended to the base: without its final '/' it would be glued to the
    // last segment and every request would miss.
    if (!base.empty() && base.back() != '/')
        base.push_back('/');
    return base;
}

std::string ReportBaseUrl() { return platform::GetSetting("VEXA_REPORT_BASE_URL", "http://localhost/vod.gif?"); }

std::string UpdatePublicKey() { return platform::GetSetting("VEXA_UPDATE_PUBLIC_KEY", VEXA_BUILTIN_UPDATE_PUBLIC_KEY); }
