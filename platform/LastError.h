// Per-thread last error code, as GetLastError reports it.
#pragma once

#include <string>

#include "WinTypes.h"

// Any thread; each thread has its own value.
DWORD GetLastError();
void SetLastError(DWORD code);

namespace platform {

// Any thread. Remembers the system error behind the code the layer is about to set, so that a
// line can give the system's own words for it (several errno values share one Windows code).
void NoteSystemError(int errnoValue, DWORD code);

// Any thread. The text of this thread's last error: the system's words for the error noted with
// it while the last error is still that code, else a short text of the Windows code.
std::string LastErrorText();

}  // namespace platform
