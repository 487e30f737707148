#include "UpdateSchedule.h"

// Placeholder until the updater lands: it is never started.
bool StartUpdater() { return false; }

bool StopUpdater() { return false; }
