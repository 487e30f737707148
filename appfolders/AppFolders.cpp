#include "appfolders/AppFolders.h"

#include <cstring>
#include <mutex>
#include <new>

#include "platform/ModuleLoader.h"
#include "platform/OsVersion.h"
#include "platform/Registry.h"

const char* const KernelRootKey = "SOFTWARE\\Vexa\\Tavro\\";
const char* const KernelRootValue = "HKernelPath";

std::string GetKernelRootPath()
{
    char buffer[MAX_PATH + 1];
    std::memset(buffer, 0, sizeof buffer);
    DWORD size = MAX_PATH;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KernelRootKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::string();
    LONG result = RegQueryValueExA(key, KernelRootValue, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return std::string();
    // A value filling all 260 bytes without a NUL ends at the buffer's end (the spare byte stays 0).
    return std::string(buffer);
}

std::string GetKernelDir() { return GetKernelRootPath() + "\\VexaKernel\\"; }
std::string GetAppDir() { return GetKernelDir() + "App\\"; }
std::string GetConfigDir() { return GetKernelDir() + "Config\\"; }
std::string GetCacheDir() { return GetKernelDir() + "Cache\\"; }
std::string GetDataDir() { return GetKernelDir() + "Data\\"; }
std::string GetOfflineDir() { return GetKernelDir() + "Offline\\"; }

std::string GetModuleDir()
{
    // Filled once, thread-safely, and never changed afterwards.
    static std::string cache;
    static std::once_flag filled;
    std::call_once(filled, [] {
        char buffer[MAX_PATH];
        std::memset(buffer, 0, sizeof buffer);
        GetModuleFileNameA(nullptr, buffer, MAX_PATH);
        std::string path(buffer, strnlen(buffer, MAX_PATH));
        size_t slash = path.rfind('\\');
        cache = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    });
    return cache;
}

int OSVersionCodeFor(bool windows95Family, unsigned major, unsigned minor, bool recordAllocated)
{
    if (windows95Family) {
        if (major < 4)
            return 0;
        if (!recordAllocated)
            return 2;
        if (major == 4 && minor == 10)
            return 3;
        if (major == 4 && minor == 90)
            return 4;
        return 2;
    }
    if (!recordAllocated)
        return 1;
    if (major == 4)
        return 5;
    if (major == 5 && minor == 0)
        return 6;
    if (major == 5 && minor == 1)
        return 7;
    if (major == 5 && minor == 2)
        return 8;
    if (major == 6 && minor == 0)
        return 9;
    if (major == 6 && minor == 1)
        return 11;
    return 1;
}

int GetOSVersionCode()
{
    DWORD version = GetVersion();
    bool windows95Family = (version & 0x80000000u) != 0;
    if (windows95Family && (version & 0xFF) < 4)
        return 0;
    OSVERSIONINFOA* info = new (std::nothrow) OSVERSIONINFOA();
    if (info == nullptr)
        return OSVersionCodeFor(windows95Family, 0, 0, false);
    info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    GetVersionExA(info);
    int code = OSVersionCodeFor(windows95Family, info->dwMajorVersion, info->dwMinorVersion, true);
    delete info;
    return code;
}
