// The filter that the kernel pass guard calls with the code of an exception that escaped a pass.
#pragma once

#include <cstddef>
#include <string>

#include "platform/WinTypes.h"

// Kernel thread. Logs the code's message as an [Error] line of the kernel log; always 1 (run the
// handler).
int KernelExceptionFilter(DWORD code);

// Any thread. The message format for a code (one "%x" for the code).
const char* KernelExceptionFormat(DWORD code);

// The fault signal's handler, on the faulting thread (async-signal-safe). Logs the code's message
// like KernelExceptionFilter, through KernelLog::ErrorUnlocked: a fault inside a log write (its
// lock held) still gets its line, and the process then ends instead of hanging. Standard error
// gets the stop line: the message and the signal that ends the process.
void KernelFaultHook(DWORD code, int signal);

// The std::terminate handler, on the thread that terminates. With an exception in flight (one
// that escaped a thread's body, say) it logs it as the software exception it is, says so with
// the exception's text on standard error and ends the process with SIGABRT; without one it
// aborts, which KernelFaultHook logs.
[[noreturn]] void KernelTerminateHandler();

// Any thread, signal handlers included. The message of a code with "%x" replaced by the code in
// lower-case hexadecimal, into out (cut to size - 1 bytes and NUL-terminated).
void FormatKernelExceptionMessage(DWORD code, char* out, size_t size);
