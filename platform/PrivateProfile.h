// Private-profile (INI) files: "[Section]" lines and "key=value" lines, in the system code page
// (UTF-8). Section and key names compare case-insensitively (ASCII); values are trimmed of
// surrounding blanks. File names are Windows paths of the simulated machine.
#pragma once

#include "WinTypes.h"

// Any thread. Copies the value (or the default when the file, section or key is missing) into
// out, cut to size - 1 characters and NUL-terminated; returns the characters copied. Listing the
// sections or keys (a null section or key) is not supported.
DWORD GetPrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                               char16_t* out, DWORD size, const char16_t* fileName);

// Any thread. Sets one key, keeping every other line of the file; a null value removes the key,
// a null key removes the section. What could not be read back as written is refused (FALSE,
// ERROR_INVALID_PARAMETER, the file untouched): CR or LF anywhere, "]" in the section name, "="
// in the key, a key beginning with "[", and blanks at either end of the section name, the key or
// the value. The file is created when missing, but not its folder
// (ERROR_PATH_NOT_FOUND). The new text goes to a temporary file that is renamed into place, so
// a reader sees the old file or the new one, never a part. FALSE on any failure.
BOOL WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                                const char16_t* fileName);
