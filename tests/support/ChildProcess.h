// Programs run as child processes by tests and benchmarks.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

// Starts arguments[0] (a path) with the rest as its arguments and the current environment; its
// standard output goes to stdoutPath. -1 when it cannot be started.
pid_t SpawnProgram(const std::vector<std::string>& arguments, const std::string& stdoutPath);
// Waits up to the limit; the exit code, 1000 + the signal for a killed program, or -1000 when it
// ran past the limit (it is then killed).
int WaitProgram(pid_t pid, std::chrono::milliseconds limit);

// A program run to its end: its exit code (as WaitProgram gives it) and what it wrote.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs arguments[0] in the folder with the current environment, standard input from /dev/null
// and both outputs captured; killed after the limit.
ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& folder,
                      std::chrono::milliseconds limit);

}  // namespace testing_support
