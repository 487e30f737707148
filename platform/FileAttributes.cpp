#include "FileAttributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "ErrnoError.h"
#include "LastError.h"
#include "PrefixPaths.h"

namespace {

// Where the attribute bits live: a short decimal text in this extended attribute.
const char* const AttributeName = "user.vexa.attributes";
constexpr DWORD StoredMask = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE;

DWORD StoredBits(const std::string& native)
{
    char text[16] = {0};
    ssize_t n = getxattr(native.c_str(), AttributeName, text, sizeof text - 1);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    return static_cast<DWORD>(value) & StoredMask;
}

}  // namespace

DWORD GetFileAttributesA(const char* fileName)
{
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string native = platform::WinToNative(fileName);
    struct stat info;
    if (stat(native.c_str(), &info) != 0) {
        SetLastError(platform::WinErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD bits = StoredBits(native);
    if (S_ISDIR(info.st_mode))
        return bits | FILE_ATTRIBUTE_DIRECTORY;
    return bits == 0 ? FILE_ATTRIBUTE_NORMAL : bits;
}

BOOL SetFileAttributesA(const char* fileName, DWORD attributes)
{
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string native = platform::WinToNative(fileName);
    struct stat info;
    if (stat(native.c_str(), &info) != 0) {
        SetLastError(platform::WinErrorFromErrno(errno));
        return FALSE;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(attributes & StoredMask));
    if (setxattr(native.c_str(), AttributeName, text, std::char_traits<char>::length(text), 0) != 0) {
        SetLastError(platform::WinErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

namespace platform {

bool IsReadOnly(const std::string& winPath)
{
    DWORD attributes = GetFileAttributesA(winPath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace platform
