#include "ExceptionCodes.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "SignalStack.h"

namespace platform {

namespace {

std::atomic<void (*)(DWORD, int)> faultHook{nullptr};

void OnFaultSignal(int sig, siginfo_t* info, void*)
{
    // Restore the default action first, so a fault inside the hook ends the process at once.
    signal(sig, SIG_DFL);
    void (*hook)(DWORD, int) = faultHook.load();
    if (hook != nullptr) {
        DWORD code = FaultCodeForSignal(sig, info != nullptr ? info->si_code : 0);
        if (sig == SIGSEGV && info != nullptr && IsStackOverflowAddress(info->si_addr))
            code = EXCEPTION_STACK_OVERFLOW;
        hook(code, sig);
    }
    raise(sig);
}

}  // namespace

bool GuardedCall(const std::function<void()>& body, ExceptionFilter filter)
{
    try {
        body();
        return true;
    } catch (...) {
        int decision = filter != nullptr ? filter(CPP_EXCEPTION_CODE) : EXCEPTION_CONTINUE_SEARCH;
        if (decision != EXCEPTION_EXECUTE_HANDLER)
            throw;
        return false;
    }
}

DWORD FaultCodeForSignal(int sig, int signalCode)
{
    switch (sig) {
    case SIGSEGV: return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS: return signalCode == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGABRT: return STATUS_STACK_BUFFER_OVERRUN;
    case SIGTRAP: return signalCode == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
        }
    default: return 0;
    }
}

void AbortUnreported()
{
    signal(SIGABRT, SIG_DFL);
    std::abort();
}

void InstallFaultHandler(void (*onFault)(DWORD code, int signal))
{
    faultHook.store(onFault);
    // The main thread's stack for the handler, for the rest of the process; the other threads
    // get theirs from StartThread.
    static SignalStackScope* mainThreadStack = new SignalStackScope;
    (void)mainThreadStack;
    struct sigaction action {};
    action.sa_sigaction = OnFaultSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT})
        sigaction(sig, &action, nullptr);
}

}  // namespace platform
