// The filter that the kernel pass guard calls with the code of an exception that escaped a pass.
#pragma once

#include <string>

#include "platform/WinTypes.h"

// Kernel thread. Logs the code's message as an [Error] line of the kernel log; always 1 (run the
// handler).
int KernelExceptionFilter(DWORD code);

// Any thread. The message format for a code (one "%x" for the code).
const char* KernelExceptionFormat(DWORD code);
