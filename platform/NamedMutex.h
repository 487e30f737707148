// Named mutexes: a lock file under <prefix>/objects held with flock for the life of the handle.
// A second CreateMutexA of the same name (in any process of the same prefix) still returns a
// handle, with last error ERROR_ALREADY_EXISTS, as on Windows.
#pragma once

#include "Handle.h"

// Any thread. Null on failure (last error set). Ownership is not modelled: the handle only
// tells whether the name already exists.
HANDLE CreateMutexA(void* security, BOOL initialOwner, const char* name);
