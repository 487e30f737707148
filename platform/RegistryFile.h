// The text of the registry file: REGEDIT4, "[key path]" lines and "name"="text" or
// "name"=dword:xxxxxxxx lines, with \\ and \" escapes in quoted text. Any thread: no state.
#pragma once

#include <map>
#include <string>

#include "WinTypes.h"

namespace platform {

struct RegistryValue {
    std::string name;  // as first written
    DWORD type = 1;    // REG_SZ or REG_DWORD
    std::string data;  // REG_SZ text, or the 4 bytes of a REG_DWORD (little-endian)
};

struct RegistryKey {
    std::string name;                            // full path as first written
    std::map<std::string, RegistryValue> values;  // by lower-case name
};

// Keys by lower-case full path.
typedef std::map<std::string, RegistryKey> RegistryHive;

// Lines that are not a key line or a value line under a key are skipped.
RegistryHive ParseRegistryText(const std::string& text);
std::string RegistryText(const RegistryHive& hive);

// Whether a key path, value name or string value can be written and read back the same: the
// format has no escape for a line break, so text with CR or LF cannot.
bool RegistryTextStorable(const std::string& text);

// A key path with '/' taken as '\', runs of separators made one, and no separator at the end.
std::string NormaliseRegistryKeyPath(const std::string& path);

}  // namespace platform
