// The alternate signal stack of a thread. A fault handler runs on it, so a thread whose own
// stack has overflowed still reaches the fault hook. Every thread the programs create runs its
// body inside a SignalStackScope (StartThread does it).
#pragma once

#include <signal.h>

#include <cstddef>

namespace platform {

class SignalStackScope {
public:
    // Calling thread, at the top of its body. Gives the thread a stack of its own for signal
    // handlers (in place of any it had) and records where its normal stack ends.
    SignalStackScope();
    // Same thread. Puts the earlier stack back (never while a handler runs on this one).
    ~SignalStackScope();
    SignalStackScope(const SignalStackScope&) = delete;
    SignalStackScope& operator=(const SignalStackScope&) = delete;

    // Room for a fault handler: it formats one line on it and writes it.
    static constexpr std::size_t StackBytes = 64 * 1024;

private:
    void* region_ = nullptr;
    std::size_t regionBytes_ = 0;
    stack_t previous_{};
    int slot_ = -1;
};

// Signal handler on the faulting thread (async-signal-safe). Whether address lies where a stack
// overflow of this thread faults: below the low end of its stack (the guard area, or beyond it
// for a large frame) or in the stack's last page. False when the thread runs outside a
// SignalStackScope.
bool IsStackOverflowAddress(const void* address);

}  // namespace platform
