// Run-time settings: a compiled default overridden by an environment variable. A variable that is
// set but empty counts as set.
#pragma once

#include <string>

namespace platform {

// Any thread. Read afresh on every call.
std::string GetSetting(const char* variable, const char* compiledDefault);

// A whole-number setting: the compiled default while the variable is unset; a set value must be
// plain decimal digits (no sign, no blanks, not empty) naming a number from min to max.
struct NumberSetting {
    const char* variable;
    long long compiledDefault;
    long long min;
    long long max;
    const char* unit;  // "bytes", "milliseconds": for the message
};

// Any thread. The setting's value; false when the variable holds anything else, with *problem
// (when given) naming the variable, its value and what is accepted, e.g.
// VEXA_X "abc" is not a whole number of bytes from 4 to 1073741824
bool ReadNumberSetting(const NumberSetting& setting, long long* value, std::string* problem);
// Any thread. The value, or the compiled default when the variable's value is refused (programs
// refuse such values at start, so this fallback only serves callers that never checked).
long long NumberSettingOrDefault(const NumberSetting& setting);

}  // namespace platform
