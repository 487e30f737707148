// Kernel-object handles: every handle the layer gives out points at a HandleObject, and
// CloseHandle releases it.
#pragma once

#include "WinTypes.h"

namespace platform {

class HandleObject {
public:
    HandleObject() = default;
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;
    virtual ~HandleObject() = default;
};

}  // namespace platform

// Any thread. Null and INVALID_HANDLE_VALUE give FALSE with ERROR_INVALID_HANDLE.
BOOL CloseHandle(HANDLE handle);
