#include "BenchKernel.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "kernel/amf/SolFile.h"
#include "platform/PrefixPaths.h"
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

int PublishedSessionPort(const std::string& flashRoot)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(flashRoot, error)) {
        SolFile sol;
        if (entry.path().filename() == "VexaService.sol" && sol.Load(platform::NativeToWin(entry.path().string())) &&
            sol.HasMember("ACC") && sol.Member("ACC").HasMember("port"))
            return sol.Member("ACC").Member("port").ToInt32();
    }
    return 0;
}

int AwaitSessionPort(const std::string& flashRoot)
{
    int port = 0;
    for (int i = 0; i < 500 && port == 0; ++i) {
        port = PublishedSessionPort(flashRoot);
        if (port == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return port;
}

}  // namespace bench_support
