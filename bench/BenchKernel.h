// What the kernel benches share: the kernel they run, stopped and its prefix removed on every way
// out, and the session port it publishes for the players.
#pragma once

#include <sys/types.h>

#include <string>

namespace bench_support {

// The kernel under test and its prefix: stopped and removed on every way out. The program's name
// leads the line that says the kernel did not stop cleanly.
struct BenchKernel {
    explicit BenchKernel(const char* programName) : program(programName) {}
    BenchKernel(const BenchKernel&) = delete;
    BenchKernel& operator=(const BenchKernel&) = delete;
    ~BenchKernel();

    const char* program;
    std::string prefix;
    pid_t pid = -1;
};

// The session port the kernel published under the Flash storage root; 0 when none is found.
int PublishedSessionPort(const std::string& flashRoot);

// The session port once the kernel has published it, polled for up to 10 s; 0 when it has not.
int AwaitSessionPort(const std::string& flashRoot);

}  // namespace bench_support
