// Starting and stopping the updater. Main thread.
#pragma once

// Whether the updater thread was started.
bool StartUpdater();
// Stops the updater thread; false when it was not started.
bool StopUpdater();
