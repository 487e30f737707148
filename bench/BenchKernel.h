// The kernel a bench runs, stopped and its prefix removed on every way out.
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

}  // namespace bench_support
