#include "BenchKernel.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "support/ChildProcess.h"
#include "support/StopOnSignal.h"

namespace bench_support {

BenchKernel::~BenchKernel()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        if (testing_support::WaitProgram(pid, std::chrono::seconds(20)) != 0)
            std::fprintf(stderr, "%s: the kernel did not stop cleanly\n", program);
        testing_support::ForgetChild(pid);
    }
    if (!prefix.empty()) {
        std::error_code error;
        std::filesystem::remove_all(prefix, error);
        testing_support::ForgetFolder(prefix);
    }
}

}  // namespace bench_support
