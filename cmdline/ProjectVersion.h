// The project's version, as CMake's project() gives it; what every program's --version prints.
#pragma once

namespace cmdline {

// Any thread.
const char* ProjectVersion();

}  // namespace cmdline
