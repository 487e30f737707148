// Windows version of the simulated machine: the NT family, version from the registry value
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion "CurrentVersion" ("6.1" when
// absent or unreadable).
#pragma once

#include "WinTypes.h"

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes");

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// Any thread. Low byte major, next byte minor, bit 31 clear (NT family), build in the high word.
DWORD GetVersion();
// Any thread. FALSE when the size field is not 148.
BOOL GetVersionExA(OSVERSIONINFOA* info);
