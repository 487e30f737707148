// Where the acceleration engine keeps its cache and how large it may grow. Main thread (start-up).
#pragma once

#include <cstdint>
#include <string>

#include "platform/WinTypes.h"

constexpr uint64_t CacheMiB = 1048576ull;
constexpr uint64_t CacheGiB = 1073741824ull;

// The steps of the cache sizing, kept for the log lines.
struct CacheSizeSteps {
    uint64_t maxSize;  // M, from the free space
    uint64_t used;     // U = total - free
    uint64_t limit;    // L, from the Windows version
    uint64_t size;     // S, before the existing cache content is counted
    uint64_t result;   // min(S + existing, M); 500 MiB when the disk query failed
};

// Any thread. The cache size for a disk with freeBytes of totalBytes free to the caller, on the
// Windows version osCode, with existingBytes already in the cache folder. Differences stop at 0.
CacheSizeSteps ComputeCacheSize(bool queryOk, uint64_t freeBytes, uint64_t totalBytes, int osCode,
                                uint64_t existingBytes);

// The cache folder: the current user's "HCachePath" under Software\Vexa, else the local
// machine's, else GetCacheDir(); created when missing. Ends with a separator.
std::string GetCachePath();
// The cache folder set in one hive, or GetCacheDir() (name spelled as the system has it).
std::string CachePathFormREG(HKEY hive);
// The cache size in bytes for the engine, from the cache folder's drive.
uint64_t GetCacheSize(const std::string& cacheFolder);
// Total size of the files below folder; links are not followed.
uint64_t GetFolderSize(const std::string& folder);
// The Windows folder (asked once, then kept).
std::string GetWindowsDir();
// The drive of the Windows folder, such as "C:".
std::string GetSystemDrive();

// Main thread. Free and total bytes of a drive root such as "D:\"; false when the query fails.
typedef bool (*DiskSpaceQuery)(const std::string& root, uint64_t* freeBytes, uint64_t* totalBytes);
// Main thread, for tests: replaces the disk query (null restores GetDiskFreeSpaceExA).
void SetDiskSpaceQuery(DiskSpaceQuery query);
