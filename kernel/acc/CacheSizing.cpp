#include "kernel/acc/CacheSizing.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "appfolders/AppFolders.h"
#include "framework/Log.h"
#include "framework/StringUtil.h"
#include "platform/DiskSpace.h"
#include "platform/FindFile.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"

namespace {

const char* const CacheKey = "Software\\Vexa";
const char* const CacheValue = "HCachePath";
constexpr REGSAM KeyQueryValue = 0x0001;
constexpr uint64_t QueryFailedSize = 500 * CacheMiB;
constexpr uint64_t Reserve = 100 * CacheMiB;
constexpr uint64_t SystemReserve = 500 * CacheMiB;
// A value longer than this does not fit the system's path buffer and is not used.
constexpr size_t MaxCachePath = MAX_PATH - 1;

bool PlatformDiskSpace(const std::string& root, uint64_t* freeBytes, uint64_t* totalBytes)
{
    return GetDiskFreeSpaceExA(root.c_str(), freeBytes, totalBytes, nullptr) != FALSE;
}

DiskSpaceQuery diskSpaceQuery = PlatformDiskSpace;

uint64_t Minus(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

framework::Logger* KernelAppLog() { return framework::GetLogger("kernelapp"); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

void SetDiskSpaceQuery(DiskSpaceQuery query) { diskSpaceQuery = query != nullptr ? query : PlatformDiskSpace; }

CacheSizeSteps ComputeCacheSize(bool queryOk, uint64_t freeBytes, uint64_t totalBytes, int osCode,
                                uint64_t existingBytes)
{
    CacheSizeSteps steps{0, 0, 0, 0, QueryFailedSize};
    if (!queryOk)
        return steps;
    if (freeBytes < 3 * CacheGiB)
        steps.maxSize = CacheGiB;
    else if (freeBytes <= 10 * CacheGiB)
        steps.maxSize = 2 * CacheGiB;
    else
        steps.maxSize = std::min(static_cast<uint64_t>(0.2 * static_cast<double>(freeBytes)), 5 * CacheGiB);

    // Vista and Windows 7 keep a tenth of the disk; every other version 500 MiB.
    if (osCode == 9 || osCode == 11)
        steps.limit = static_cast<uint64_t>(0.9 * static_cast<double>(totalBytes));
    else
        steps.limit = Minus(totalBytes, SystemReserve);
    steps.used = Minus(totalBytes, freeBytes);

    if (steps.limit >= steps.used && steps.limit - steps.used > Reserve)
        steps.size = std::min(steps.limit - steps.used, steps.maxSize);
    else
        steps.size = std::min(Minus(freeBytes, Reserve), steps.maxSize);
    steps.result = std::min(SaturatingAdd(steps.size, existingBytes), steps.maxSize);
    return steps;
}

std::string CachePathFormREG(HKEY hive)
{
    std::string value;
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, CacheKey, 0, KeyQueryValue, &key) == ERROR_SUCCESS) {
        DWORD size = 0;
        if (RegQueryValueExA(key, CacheValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0) {
            std::vector<char> buffer(size);
            if (RegQueryValueExA(key, CacheValue, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
                ERROR_SUCCESS)
                value.assign(buffer.data(), std::min<size_t>(size, buffer.size()));
        }
        RegCloseKey(key);
    }
    std::string read = value.substr(0, value.find('\0'));
    std::string result = framework::TrimWhitespace(read);
    if (!result.empty() && !IsSeparator(result.back()))
        result += '\\';
    bool usable = !result.empty() && result.find(':') != std::string::npos && result.size() <= MaxCachePath;
    if (!usable)
        result = GetCacheDir();
    if (!platform::MakeNativeDirs(platform::WinToNative(result)) && usable)
        result = GetCacheDir();
    framework::Log(KernelAppLog(), framework::LOG_INFO, "%s(%d) reg path=%s,cachepath=%s\n", "CachePathFormREG",
                   __LINE__, read.c_str(), result.c_str());
    return result;
}

std::string GetCachePath()
{
    std::string result = CachePathFormREG(HKEY_CURRENT_USER);
    if (framework::ToLowerAscii(result) == framework::ToLowerAscii(GetCacheDir()))
        result = CachePathFormREG(HKEY_LOCAL_MACHINE);
    return result;
}

uint64_t GetFolderSize(const std::string& folder)
{
    if (folder.empty())
        return 0;
    std::string base = IsSeparator(folder.back()) ? folder : folder + "\\";
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((base + "*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    uint64_t total = 0;
    do {
        std::string name = data.cFileName;
        bool folderEntry = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (folderEntry && !link && name != "." && name != "..")
            total += GetFolderSize(base + name);
        total += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return total;
}

std::string GetWindowsDir()
{
    static std::string cache;
    static std::once_flag filled;
    std::call_once(filled, [] {
        UINT size = GetWindowsDirectoryA(nullptr, 0);
        if (size == 0)
            return;
        std::vector<char> buffer(size + 1, '\0');
        if (GetWindowsDirectoryA(buffer.data(), size) != 0)
            cache = buffer.data();
    });
    return cache;
}

std::string GetSystemDrive()
{
    std::string windows = GetWindowsDir();
    std::string drive = windows.substr(0, windows.find('\\'));
    return drive.empty() ? std::string("C:") : drive;
}

uint64_t GetCacheSize(const std::string& cacheFolder)
{
    using framework::Log;
    using framework::LOG_INFO;
    size_t colon = cacheFolder.find(':');
    std::string drive = colon != std::string::npos ? cacheFolder.substr(0, colon + 1) : GetSystemDrive();
    Log(KernelAppLog(), LOG_INFO, "%s(%d) CacheFolder=%s,SysDriver=%s\n", "GetCacheSize", __LINE__,
        cacheFolder.c_str(), drive.c_str());
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    bool queryOk = diskSpaceQuery(drive + "\\", &freeBytes, &totalBytes);
    uint64_t existing = queryOk ? GetFolderSize(cacheFolder) : 0;
    CacheSizeSteps steps = ComputeCacheSize(queryOk, freeBytes, totalBytes, GetOSVersionCode(), existing);
    if (queryOk) {
        Log(KernelAppLog(), LOG_INFO, "%s(%d) i64FreeBytesToCaller=%llu,i64CacheMaxSize=%llu\n", "GetCacheSize",
            __LINE__, static_cast<unsigned long long>(freeBytes), static_cast<unsigned long long>(steps.maxSize));
        Log(KernelAppLog(), LOG_INFO, "%s(%d) i64UsedBytes=%llu,i64RedBytes=%llu,i64CacheSize=%llu\n", "GetCacheSize",
            __LINE__, static_cast<unsigned long long>(steps.used), static_cast<unsigned long long>(steps.limit),
            static_cast<unsigned long long>(steps.size));
        Log(KernelAppLog(), LOG_INFO, "%s(%d) i64CacheExistedSize=%llu,i64CacheSize=%llu\n", "GetCacheSize",
            __LINE__, static_cast<unsigned long long>(existing), static_cast<unsigned long long>(steps.result));
    }
    Log(KernelAppLog(), LOG_INFO, "%s(%d) cache folder max size=%llu\n", "GetCacheSize", __LINE__,
        static_cast<unsigned long long>(steps.result));
    return steps.result;
}
