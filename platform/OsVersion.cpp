#include "OsVersion.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "LastError.h"
#include "Registry.h"

namespace {

void ReadVersion(DWORD* major, DWORD* minor)
{
    *major = 6;
    *minor = 1;
    std::string text;
    if (!platform::ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                      "CurrentVersion", &text))
        return;
    char* end = nullptr;
    unsigned long hi = std::strtoul(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '.' || hi > 255)
        return;
    const char* rest = end + 1;
    unsigned long lo = std::strtoul(rest, &end, 10);
    if (end == rest || *end != '\0' || lo > 255)
        return;
    *major = static_cast<DWORD>(hi);
    *minor = static_cast<DWORD>(lo);
}

}  // namespace

DWORD GetVersion()
{
    DWORD major = 0;
    DWORD minor = 0;
    ReadVersion(&major, &minor);
    return (major & 0xFF) | ((minor & 0xFF) << 8);
}

BOOL GetVersionExA(OSVERSIONINFOA* info)
{
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    ReadVersion(&info->dwMajorVersion, &info->dwMinorVersion);
    info->dwBuildNumber = 0;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}
