// Binding the acceleration engine at start-up and releasing it at shut-down. Main thread.
#pragma once

#include "EngineExports.h"
#include "platform/WinTypes.h"

// Loads "VexaKernelX.dll" from the program folder, looks up its four exports, initialises and
// starts it. On success hands back what VodStop needs; false when the library or an export is
// missing (no engine function is called then).
bool VodStart(HMODULE* module, KernelStopProc* stop, KernelTestProc* test);
// Stops the engine, runs its test entry and frees the library.
void VodStop(HMODULE module, KernelStopProc stop, KernelTestProc test);
