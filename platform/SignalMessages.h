// Signals as window messages, for programs that give signals meanings of their own. The signal
// handler only writes the signal's number to a pipe; a watcher thread posts the message.
#pragma once

#include "WinTypes.h"

namespace platform {

// Any thread. From now on the signal posts (window, message, wParam, 0). A later call for the same
// signal replaces the route. False when the signal cannot be caught.
bool PostMessageOnSignal(int signal, HWND window, UINT message, WPARAM wParam);

// Any thread. The signal whose message was posted last; 0 when none was.
int LastRoutedSignal();

}  // namespace platform
