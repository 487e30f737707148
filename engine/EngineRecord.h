// The stand-in engine records every call it receives, one line each, in
// <prefix>/objects/engine_calls, so tests can see what the kernel passed.
#pragma once

#include <string>

namespace engine {

// Any thread. Appends one line.
void RecordCall(const std::string& line);

// Any thread. Native path of the record file.
std::string RecordPath();

}  // namespace engine
