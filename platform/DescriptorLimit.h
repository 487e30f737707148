// The process's limit on open descriptors.
#pragma once

#include <cstdint>

namespace platform {

// Main thread, first thing at start (threads started later share the limit). Raises the soft
// limit to the hard one, so a local flood of connections has to get through every descriptor the
// system allows before the program runs short. Returns the soft limit now in force (0 when it
// cannot be read; UINT64_MAX for no limit).
uint64_t RaiseDescriptorLimit();

}  // namespace platform
