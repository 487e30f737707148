// Per-thread last error code, as GetLastError reports it.
#pragma once

#include "WinTypes.h"

// Any thread; each thread has its own value.
DWORD GetLastError();
void SetLastError(DWORD code);
