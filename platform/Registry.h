// The registry of the simulated machine: <prefix>/registry.reg in the plain text export format
// (REGEDIT4). Key and value names are case-insensitive. Each call reads the file afresh; a
// change rewrites it through a temporary file, under a lock shared by all processes of a prefix.
#pragma once

#include <string>

#include "WinTypes.h"

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Any thread. Results are Windows error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ...).
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* className, DWORD options,
                     REGSAM access, void* security, HKEY* result, DWORD* disposition);
// REG_SZ data is returned with its terminating NUL. Null data asks for the size only; a buffer
// that is too small gives ERROR_MORE_DATA with the needed size in *size.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
// REG_SZ (text up to its first NUL) and REG_DWORD (4 bytes, little-endian) are stored. A value
// name, key path or text holding CR or LF cannot be stored and read back: ERROR_INVALID_PARAMETER,
// nothing written (RegCreateKeyExA refuses such a key path the same way).
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
LONG RegDeleteValueA(HKEY key, const char* valueName);
LONG RegCloseKey(HKEY key);

namespace platform {

// Any thread. Convenience for set-up code and tests: writes one REG_SZ value, creating the key.
bool WriteRegistryString(HKEY root, const std::string& subKey, const std::string& name,
                         const std::string& value);
// Any thread. Reads one REG_SZ value; false when the key or the value is absent.
bool ReadRegistryString(HKEY root, const std::string& subKey, const std::string& name, std::string* value);

}  // namespace platform
