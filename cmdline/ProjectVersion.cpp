#include "cmdline/ProjectVersion.h"

// Only this file sees the version, so a new version rebuilds one file.
#ifndef VEXA_VERSION
#error "VEXA_VERSION comes from CMake's project version"
#endif

namespace cmdline {

const char* ProjectVersion() { return VEXA_VERSION; }

}  // namespace cmdline
