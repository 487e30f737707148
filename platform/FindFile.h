// Folder listing as FindFirstFileA / FindNextFileA / FindClose. Symbolic links are reported as
// reparse points and never followed: their size is 0, and a link to a folder is not a folder
// to descend into.
#pragma once

#include "WinTypes.h"

// Windows defines these as macros; guarded so another unit may define the same values.
#ifndef FILE_ATTRIBUTE_READONLY
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#endif
#ifndef FILE_ATTRIBUTE_DIRECTORY
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#endif
#ifndef FILE_ATTRIBUTE_NORMAL
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#endif
#ifndef FILE_ATTRIBUTE_REPARSE_POINT
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#endif

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    // Times are not kept by this layer.
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
};

// Any thread. The pattern is a folder, a backslash and a name pattern with '*' and '?' ("*.*"
// matches every name, as on Windows). Entries include "." and "..". INVALID_HANDLE_VALUE with
// ERROR_PATH_NOT_FOUND when the folder cannot be listed, ERROR_FILE_NOT_FOUND when nothing matches.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
// Any thread (one thread per handle). FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

#ifndef ERROR_NO_MORE_FILES
#define ERROR_NO_MORE_FILES 18u
#endif
