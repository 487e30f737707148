// Windows error codes for the errno values of the layer's file calls.
#pragma once

#include "WinTypes.h"

namespace platform {

// Any thread. ENOENT -> ERROR_FILE_NOT_FOUND, ENOTDIR -> ERROR_PATH_NOT_FOUND, EEXIST and
// ENOTEMPTY -> ERROR_ALREADY_EXISTS, permission and busy errors -> ERROR_ACCESS_DENIED, anything
// else ERROR_INVALID_PARAMETER.
DWORD WinErrorFromErrno(int error);

}  // namespace platform
