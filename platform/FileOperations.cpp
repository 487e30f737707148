#include "FileOperations.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "FileAttributes.h"
#include "ErrnoError.h"
#include "LastError.h"
#include "PrefixPaths.h"

namespace {

std::mutex hookMutex;
std::function<bool(const std::string&, const std::string&)> moveFailureHook;

bool MoveRefused(const std::string& from, const std::string& to)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    return moveFailureHook && moveFailureHook(from, to);
}

bool WritingMode(const char* mode)
{
    for (const char* p = mode; *p != '\0'; ++p) {
        if (*p == 'w' || *p == 'a' || *p == '+')
            return true;
    }
    return false;
}

}  // namespace

BOOL DeleteFileA(const char* fileName)
{
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (platform::IsReadOnly(fileName)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::string native = platform::WinToNative(fileName);
    struct stat info;
    if (lstat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(native.c_str()) != 0) {
        SetLastError(platform::WinErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileA(const char* existingFileName, const char* newFileName)
{
    if (existingFileName == nullptr || newFileName == nullptr || *existingFileName == '\0' || *newFileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (MoveRefused(existingFileName, newFileName)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::string from = platform::WinToNative(existingFileName);
    std::string to = platform::WinToNative(newFileName);
    // RENAME_NOREPLACE makes the "target exists" check and the rename one step.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        SetLastError(platform::WinErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExA(const char* existingFileName, const char* newFileName, DWORD flags)
{
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0)
        return MoveFileA(existingFileName, newFileName);
    if (existingFileName == nullptr || newFileName == nullptr || *existingFileName == '\0' || *newFileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (MoveRefused(existingFileName, newFileName) || platform::IsReadOnly(newFileName)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::string to = platform::WinToNative(newFileName);
    struct stat info;
    if (lstat(to.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (std::rename(platform::WinToNative(existingFileName).c_str(), to.c_str()) != 0) {
        SetLastError(platform::WinErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryA(const char* pathName, void*)
{
    if (pathName == nullptr || *pathName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string native = platform::WinToNative(pathName);
    if (mkdir(native.c_str(), 0755) != 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : platform::WinErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

int SHFileOperationA(SHFILEOPSTRUCTA* operation)
{
    if (operation == nullptr || operation->wFunc != FO_DELETE || operation->pFrom == nullptr ||
        *operation->pFrom == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    int result = 0;
    for (const char* path = operation->pFrom; *path != '\0'; path += std::char_traits<char>::length(path) + 1) {
        std::string native = platform::WinToNative(path);
        // Strip a trailing separator so that a link to a folder is removed, not followed.
        while (native.size() > 1 && native.back() == '/')
            native.pop_back();
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(native, error))) {
            result = static_cast<int>(ERROR_FILE_NOT_FOUND);
            continue;
        }
        std::filesystem::remove_all(native, error);
        if (error)
            result = static_cast<int>(ERROR_ACCESS_DENIED);
    }
    if (result != 0)
        SetLastError(static_cast<DWORD>(result));
    return result;
}

namespace platform {

FILE* OpenFileA(const std::string& winPath, const char* mode)
{
    if (winPath.empty() || mode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (WritingMode(mode) && IsReadOnly(winPath)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::string nativeMode;
    for (const char* p = mode; *p != '\0'; ++p) {
        if (*p != 't' && *p != 'b')
            nativeMode.push_back(*p);
    }
    FILE* file = std::fopen(WinToNative(winPath).c_str(), nativeMode.c_str());
    if (file == nullptr)
        SetLastError(platform::WinErrorFromErrno(errno));
    return file;
}

bool MayOpenForWriting(const std::string& winPath)
{
    if (winPath.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (IsReadOnly(winPath)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // The effective ids and the capabilities, as open itself checks them (root passes unless it
    // lost the right to override modes, or the mount is read-only).
    if (faccessat(AT_FDCWD, WinToNative(winPath).c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(platform::WinErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool PassesThroughLink(const std::string& baseWinDir, const std::string& relativeName)
{
    std::string native = WinToNative(baseWinDir);
    if (!native.empty() && native.back() != '/')
        native.push_back('/');
    size_t start = 0;
    while (start <= relativeName.size()) {
        size_t end = relativeName.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = relativeName.size();
        if (end > start) {
            native.append(relativeName, start, end - start);
            struct stat info;
            if (lstat(native.c_str(), &info) != 0)
                return false;  // nothing further exists, so nothing further can be a link
            if (S_ISLNK(info.st_mode))
                return true;
            native.push_back('/');
        }
        start = end + 1;
    }
    return false;
}

void SetMoveFailureHook(std::function<bool(const std::string& from, const std::string& to)> hook)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    moveFailureHook = std::move(hook);
}

}  // namespace platform
