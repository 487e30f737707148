// Turns on the web engine's dialog windows for this process.
#pragma once

#include <string>

// User-interface thread, first thing in the process (before any other thread starts). Tells the
// engine's JavaScript collector to use a real-time signal instead of SIGUSR1 (the client's own),
// opens the display and makes every later web dialog window a CWebKitDialogWindow. False, with the
// reason, when no display can be opened; nothing is changed then but the collector's signal.
bool StartWebKitDialogs(std::string* why);
