// Run-time settings: a compiled default overridden by an environment variable. A variable that is
// set but empty counts as set.
#pragma once

#include <string>

namespace platform {

// Any thread. Read afresh on every call.
std::string GetSetting(const char* variable, const char* compiledDefault);

}  // namespace platform
