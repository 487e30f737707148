// Thread creation for every thread the programs start: the body runs inside a SignalStackScope,
// so a fault on the thread (a stack overflow included) reaches the fault hook.
#pragma once

#include <thread>
#include <utility>

#include "SignalStack.h"

namespace platform {

// Any thread. The body wrapped so that it runs on a thread with its own alternate signal stack;
// for thread types that are not std::thread (boost::thread).
template <typename Body>
auto WithSignalStack(Body&& body)
{
    return [body = std::forward<Body>(body)]() mutable {
        SignalStackScope scope;
        body();
    };
}

// Any thread. A std::thread running body with its own alternate signal stack. Throws
// std::system_error like std::thread when no thread can be made.
template <typename Body>
std::thread StartThread(Body&& body)
{
    return std::thread(WithSignalStack(std::forward<Body>(body)));
}

}  // namespace platform
