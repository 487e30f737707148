// Lines for the operator on the process's standard error. Any thread.
#pragma once

#include <string>

namespace platform {

// Writes the text in one write, so that lines of two threads never interleave; errors are ignored
// (there is nowhere else to tell them).
void WriteStandardError(const std::string& text);

}  // namespace platform
