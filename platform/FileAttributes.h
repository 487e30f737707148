// File attributes of the simulated machine. Hidden and read-only are kept in an extended attribute
// of the file (Linux has no such bits); the layer's own delete and overwrite honour read-only,
// since the tests run as root and the kernel would not stop them.
#pragma once

#include <string>

#include "WinTypes.h"

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// Any thread. The attributes of a file or folder (Windows path); INVALID_FILE_ATTRIBUTES with
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when it does not exist. A file with no stored
// attributes reads as FILE_ATTRIBUTE_NORMAL (FILE_ATTRIBUTE_DIRECTORY for a folder).
DWORD GetFileAttributesA(const char* fileName);
// Any thread. Sets exactly the given attributes (READONLY, HIDDEN, SYSTEM, ARCHIVE; NORMAL alone
// clears them). FALSE with the last error set when the file is missing or cannot hold them.
BOOL SetFileAttributesA(const char* fileName, DWORD attributes);

namespace platform {

// Any thread. Whether the Windows path exists and is marked read-only.
bool IsReadOnly(const std::string& winPath);

}  // namespace platform
