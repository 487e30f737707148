// Identifier of the calling thread as the operating system numbers it.
#pragma once

#include "WinTypes.h"

// Any thread.
DWORD GetCurrentThreadId();
