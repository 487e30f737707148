// What a running process costs, read from /proc: for tests and benchmarks that measure the real
// programs. Any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// A kilobyte figure of /proc/<pid>/status ("VmRSS", "VmHWM"); -1 when unreadable.
long long StatusKb(pid_t pid, const std::string& field);

// One thread of a process: its name, its CPU milliseconds (the scheduler's run time in
// nanoseconds, finer than clock ticks) and its page faults, minor and major.
struct ThreadFigures {
    std::string name;
    double cpuMs = 0;
    long long faults = 0;
};
// The threads the process has now; empty once it is gone.
std::vector<ThreadFigures> ThreadsOf(pid_t pid);
// The CPU milliseconds of all the threads the process has now.
double ProcessCpuMs(pid_t pid);

}  // namespace testing_support
