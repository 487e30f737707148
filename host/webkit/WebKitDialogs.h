// Turns on the web engine's dialog windows for this process.
#pragma once

#include <string>

// User-interface thread, first thing in the process (before any other thread starts). Tells the
// engine's JavaScript collector to use a real-time signal instead of SIGUSR1 (the client's own),
// checks that the display can be opened and makes every later web dialog window a
// CWebKitDialogWindow. The toolkit and the engine's processes wait for the first window, so a
// client that never shows one pays for neither. False, with the reason, when no display can be
// opened; nothing is changed then but the collector's signal.
bool StartWebKitDialogs(std::string* why);

// User-interface thread. Starts the toolkit on the display, once; false with the reason when it
// cannot (it is tried again on the next call).
bool StartWebKitToolkit(std::string* why);
