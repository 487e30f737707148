// The processes a program has started, read from /proc: for checking that a program's helpers end
// with it and for measuring their memory.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// Processes below pid (children, their children, ...) that have not ended; zombies count as ended.
std::vector<pid_t> LiveDescendants(pid_t pid);
// Whether the process exists and is not a zombie.
bool IsLive(pid_t pid);
// Proportional set size in KiB (smaps_rollup), -1 when it cannot be read.
long PssKiB(pid_t pid);
// Peak resident set size (VmHWM) in KiB, -1 when it cannot be read.
long PeakRssKiB(pid_t pid);
// User plus system CPU time in milliseconds, -1 when it cannot be read.
long CpuMs(pid_t pid);
// The program name (comm).
std::string ProcessName(pid_t pid);
// Waits up to timeoutMs until pid has no live descendants.
bool WaitForNoDescendants(pid_t pid, int timeoutMs);

}  // namespace testing_support
