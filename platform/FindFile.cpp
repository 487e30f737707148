#include "FindFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "FolderListing.h"
#include "LastError.h"
#include "PrefixPaths.h"

namespace {

struct FindState {
    DIR* dir;
    std::string folder;  // native, ends with '/'
    std::string pattern;
};

// "*.*" matches names without a dot too, as on Windows; other patterns as the folder listing.
bool Matches(const std::string& pattern, const char* name)
{
    return pattern == "*.*" || platform::MatchesPattern(name, pattern);
}

bool FillNext(FindState* state, WIN32_FIND_DATAA* data)
{
    while (dirent* entry = readdir(state->dir)) {
        if (!Matches(state->pattern, entry->d_name) || std::strlen(entry->d_name) >= MAX_PATH)
            continue;
        struct stat info;
        if (lstat((state->folder + entry->d_name).c_str(), &info) != 0)
            continue;
        std::memset(data, 0, sizeof *data);
        uint64_t size = 0;
        if (S_ISLNK(info.st_mode)) {
            struct stat target;
            data->dwFileAttributes = FILE_ATTRIBUTE_REPARSE_POINT;
            if (stat((state->folder + entry->d_name).c_str(), &target) == 0 && S_ISDIR(target.st_mode))
                data->dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
        } else if (S_ISDIR(info.st_mode)) {
            data->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        } else {
            data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
            size = static_cast<uint64_t>(info.st_size);
        }
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
        std::strcpy(data->cFileName, entry->d_name);
        return true;
    }
    return false;
}

}  // namespace

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data)
{
    if (pattern == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string text = pattern;
    size_t cut = text.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? std::string(".") : text.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
    std::string native = platform::WinToNative(folder);
    if (native.empty() || native.back() != '/')
        native += '/';
    DIR* dir = opendir(native.c_str());
    if (dir == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    FindState* state = new FindState{dir, native, name};
    if (!FillNext(state, data)) {
        closedir(dir);
        delete state;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return state;
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data)
{
    if (find == nullptr || find == INVALID_HANDLE_VALUE || data == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!FillNext(static_cast<FindState*>(find), data)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    if (find == nullptr || find == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FindState* state = static_cast<FindState*>(find);
    closedir(state->dir);
    delete state;
    return TRUE;
}
