// Binding the acceleration engine at start-up and releasing it at shut-down. Main thread.
#pragma once

#include "kernel/acc/EngineExports.h"
#include "platform/WinTypes.h"

// Loads "VexaKernelX.dll" from the program folder, looks up its four exports, initialises and
// starts it. On success hands back what VodStop needs; false when the library or an export is
// missing (no engine function is called then).
bool VodStart(HMODULE* module, KernelStopProc* stop, KernelTestProc* test);
// Stops the engine, runs its test entry and frees the library; does nothing when any of the
// three is missing.
void VodStop(HMODULE module, KernelStopProc stop, KernelTestProc test);

// VodStart with another library name of the program folder (tests bind stand-ins through it).
bool VodStartLibrary(const char* libraryName, HMODULE* module, KernelStopProc* stop, KernelTestProc* test);
