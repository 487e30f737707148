#include "DiskSpace.h"

#include <sys/statvfs.h>

#include <string>

#include "LastError.h"
#include "PrefixPaths.h"

BOOL GetDiskFreeSpaceExA(const char* directory, uint64_t* freeBytesToCaller, uint64_t* totalBytes,
                         uint64_t* totalFreeBytes)
{
    if (directory == nullptr || *directory == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct statvfs info;
    if (statvfs(platform::WinToNative(directory).c_str(), &info) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    if (freeBytesToCaller != nullptr)
        *freeBytesToCaller = static_cast<uint64_t>(info.f_bavail) * unit;
    if (totalBytes != nullptr)
        *totalBytes = static_cast<uint64_t>(info.f_blocks) * unit;
    if (totalFreeBytes != nullptr)
        *totalFreeBytes = static_cast<uint64_t>(info.f_bfree) * unit;
    return TRUE;
}
