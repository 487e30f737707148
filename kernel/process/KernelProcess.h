// The VexaKernel process: single instance, start-up in order, the hidden window and its message
// loop, shut-down in order. Main thread.
#pragma once

#include <functional>
#include <string>

#include "kernel/process/ShutdownWatchdog.h"
#include "platform/WinTypes.h"

// The steps the entry takes, in order; the real ones come from DefaultKernelProcessSteps, tests
// put recording fakes in their place.
struct KernelProcessSteps {
    std::function<bool()> acquireInstance;  // false: another copy runs
    std::function<void()> startKernelApp;
    std::function<void()> stopKernelApp;
    std::function<bool()> vodStart;
    std::function<void()> vodStop;
    std::function<bool()> startUpdater;
    std::function<bool()> stopUpdater;
    std::function<void(const std::string&)> logInit;
    std::function<void()> logClose;
    std::function<bool(HINSTANCE)> createWindow;  // registers the class and creates the window
    std::function<bool()> startKernelThread;
    std::function<void()> stopKernelThread;       // clears KernelRunning, wakes and joins
    std::function<int()> messageLoop;             // returns the quit message's wParam
    std::function<std::string()> stopReason;      // why the loop ended, for the stop line; may be empty
    // The steps after the message loop must end within this bound, or the process logs it and
    // ends with ShutdownStuckExitCode; 0 leaves them unbounded.
    int shutdownBoundMs = DefaultShutdownBoundMs;
};

KernelProcessSteps DefaultKernelProcessSteps();

// The entry's algorithm over the given steps; returns the exit code (0, -1 or -2; a shut-down
// past its bound ends the process with ShutdownStuckExitCode).
int RunKernelProcess(HINSTANCE instance, const KernelProcessSteps& steps);

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, char* commandLine, int showCommand);

// Main thread, first thing at start. A hardware fault or an abort on any thread, and an exception
// that reaches std::terminate, is logged in the kernel log (KernelFaultHook,
// KernelTerminateHandler) before the process ends.
void InstallKernelFaultHook();

// Main thread, after the message loop: "stopped on SIGTERM", "stopped as asked by the quit
// command (1288)" and the like.
std::string KernelStopReason();

// The window class "VexaKernel" and the hidden window "VexaKernelWindow".
void RegisterKernelWindowClass(HINSTANCE instance);
bool CreateKernelWindow(HINSTANCE instance);
LRESULT KernelWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

extern const char* const KernelInstanceMutexName;
extern const char* const KernelWindowClass;
extern const char* const KernelWindowTitle;
