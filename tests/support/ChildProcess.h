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
// ran past the limit (it is then killed). -1001 when pid is no child to wait for (already
// reaped): nothing is signalled then, since the number may belong to another process by now.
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

// A program a test started, waited on and signalled through this handle only: once it has been
// reaped its pid, which the system may give to another process, is never used again. The
// destructor kills and reaps a child still running.
class ChildProcess {
public:
    ChildProcess() = default;
    // Starts the program as SpawnProgram does; its standard error goes to stderrPath when one is
    // given.
    explicit ChildProcess(const std::vector<std::string>& arguments, const std::string& stdoutPath = "/dev/null",
                          const std::string& stderrPath = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // While it runs, for reading /proc; -1 once it has been reaped or when it never started.
    pid_t Pid() const { return reaped_ ? -1 : pid_; }
    // Sends a signal while the child has not been reaped; false otherwise.
    bool Signal(int signal);
    // Waits up to the limit: the exit code, or 1000 + the signal that ended it; -1000 while it
    // still runs after the limit (it is left running). Once reaped, the same code again.
    int Wait(std::chrono::milliseconds limit);
    // Kills the child when it still runs and reaps it; its code.
    int Finish();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int code_ = -1000;
};

}  // namespace testing_support
