// The user-interface thread's loop: GLib's main loop (which the web engine's windows need), with
// the messages of the simulated machine's queue dispatched as they are posted.
#pragma once

// User-interface thread. Runs until WM_QUIT is taken from the queue; returns its exit code.
int RunUiLoop();
