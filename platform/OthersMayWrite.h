// Whether anyone but this process's own user could change a file, or what its path leads to,
// between a check of its bytes and their use. Any thread.
#pragma once

#include <string>

namespace platform {

// True when the file at the Windows path, or a folder on its way from the root (both as the path
// is walked and as its links resolve), is owned by a user other than the process's effective
// user and root, or may be written by its group or by everyone. A folder with the sticky bit
// that others may write is accepted: they can add names to it but not move or replace ours. A
// path that cannot be examined counts as one others may change. where receives the first such
// path (native form) and why it counts.
bool OthersMayWrite(const std::string& winPath, std::string* where);

}  // namespace platform
