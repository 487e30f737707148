// Windows error codes for the errno values of the layer's file calls.
#pragma once

#include "WinTypes.h"

namespace platform {

// Any thread. ENOENT -> ERROR_FILE_NOT_FOUND, ENOTDIR -> ERROR_PATH_NOT_FOUND, EEXIST and
// ENOTEMPTY -> ERROR_ALREADY_EXISTS, permission and busy errors -> ERROR_ACCESS_DENIED, a full disk or
// quota -> ERROR_DISK_FULL, anything else ERROR_INVALID_PARAMETER. The errno is noted with the
// code (LastErrorText gives its words).
DWORD WinErrorFromErrno(int error);

}  // namespace platform
