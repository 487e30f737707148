// Version resources of files: the standard version resource (RT_VERSION) of a PE file, read with
// the Windows calls. String values come back as system-code-page (UTF-8) text.
#pragma once

#include "WinTypes.h"

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

// Any thread. Size of the buffer GetFileVersionInfoA needs; 0 when the file is missing, is no PE
// file or has no well-formed version resource (ERROR_FILE_NOT_FOUND or ERROR_RESOURCE_TYPE_NOT_FOUND).
DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle);
// Any thread. Fills data (of at least the size above) with the version resource.
BOOL GetFileVersionInfoA(const char* fileName, DWORD handle, DWORD length, void* data);
// Any thread. Looks a value up in a buffer filled by GetFileVersionInfoA: "\" gives the
// VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the language and code-page pairs, and
// "\StringFileInfo\<lang><cp>\<name>" a NUL-terminated text (length in characters, NUL included).
// Key names compare without regard to case.
BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* length);

constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
