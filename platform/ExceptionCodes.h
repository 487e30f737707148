// Exception codes and the guard that stands in for a structured-exception frame.
// A C++ exception that escapes a guarded call reaches the filter as a software exception
// (CPP_EXCEPTION_CODE, bit 0x20000000 set). A hardware fault (SIGSEGV and the like) is reported
// with its Windows code to the fault hook, and then the process ends: on Linux we do not resume.
#pragma once

#include <functional>

#include "WinTypes.h"

constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
constexpr DWORD EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002;
constexpr DWORD EXCEPTION_BREAKPOINT = 0x80000003;
constexpr DWORD EXCEPTION_SINGLE_STEP = 0x80000004;
constexpr DWORD EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;
constexpr DWORD EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D;
constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
constexpr DWORD EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F;
constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
constexpr DWORD EXCEPTION_FLT_OVERFLOW = 0xC0000091;
constexpr DWORD EXCEPTION_FLT_STACK_CHECK = 0xC0000092;
constexpr DWORD EXCEPTION_FLT_UNDERFLOW = 0xC0000093;
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095;
constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006;
constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
constexpr DWORD EXCEPTION_INVALID_HANDLE = 0xC0000008;
// The code a C++ throw carries as a software exception.
constexpr DWORD CPP_EXCEPTION_CODE = 0xE06D7363;
// The code a program that aborts itself (abort, a failed check) ends with on Windows (fail fast).
constexpr DWORD STATUS_STACK_BUFFER_OVERRUN = 0xC0000409;

constexpr int EXCEPTION_EXECUTE_HANDLER = 1;
constexpr int EXCEPTION_CONTINUE_SEARCH = 0;

namespace platform {

typedef int (*ExceptionFilter)(DWORD code);

// Calling thread. Runs body; when a C++ exception escapes it, calls filter with
// CPP_EXCEPTION_CODE. With EXCEPTION_EXECUTE_HANDLER the exception ends there (returns false);
// otherwise it propagates. Returns true when body ran to its end.
bool GuardedCall(const std::function<void()>& body, ExceptionFilter filter);

// Main thread, once at start. Hardware faults in any thread, and SIGABRT (abort), are reported to
// onFault with their Windows code (from the fault signal; EXCEPTION_STACK_OVERFLOW when a thread
// running inside a SignalStackScope ran off its stack) and the signal, then the process ends with
// the signal's default action. onFault runs inside the signal handler: it must be
// async-signal-safe (no lock, no allocation, no stdio).
void InstallFaultHandler(void (*onFault)(DWORD code, int signal));

// Any thread. Ends the process with SIGABRT without reporting it to the fault hook (for a
// fault its caller has already reported).
[[noreturn]] void AbortUnreported();

// Any thread. Windows code for a fault signal and its si_code.
DWORD FaultCodeForSignal(int signal, int signalCode);

}  // namespace platform
