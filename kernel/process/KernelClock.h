// The kernel's clock: milliseconds of the monotonic clock, replaceable for tests. It sits below
// the sessions, the engine fetch and the server, which all read it. Any thread.
#pragma once

typedef int (*KernelClockFunction)();
int KernelClock();
void SetKernelClock(KernelClockFunction clock);  // null restores the monotonic clock
