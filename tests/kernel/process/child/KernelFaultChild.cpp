// A child process for the fault tests: the kernel's fault hook, its instance lock and its log, as
// VexaKernel sets them up, then one way of failing (the first argument):
//   log-write-fault        a fault inside a kernel-log write, with the log's lock held
//   kernel-thread-overflow a stack overflow on a thread started as the kernel thread is
//   pool-thread-overflow   a stack overflow on a thread of an I/O service pool
//   stuck-shut-down        a shut-down step that never returns (the bound is 300 ms)
//   abort                  abort() on a thread started as the kernel thread is
//   uncaught-exception     an exception that escapes a thread's body (std::terminate)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <boost/asio/post.hpp>

#include "appfolders/AppFolders.h"
#include "framework/IOServicePool.h"
#include "kernel/process/KernelLog.h"
#include "kernel/process/KernelProcess.h"
#include "platform/LastError.h"
#include "platform/NamedMutex.h"
#include "platform/StartThread.h"

namespace {

volatile bool stopRecursing = false;

// Each frame keeps a kilobyte alive, so the stack runs out after a few thousand calls.
int Recurse(int depth)
{
    volatile char frame[1024];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    if (stopRecursing)
        return frame[0];
    return Recurse(depth + 1) + frame[depth % sizeof frame];
}

void Hold() { std::this_thread::sleep_for(std::chrono::seconds(60)); }

int StuckShutDown()
{
    KernelProcessSteps steps;
    steps.acquireInstance = [] { return true; };
    steps.startKernelApp = [] {};
    steps.stopKernelApp = [] {};
    steps.vodStart = [] { return true; };
    steps.vodStop = Hold;  // a join that never returns
    steps.startUpdater = [] { return false; };
    steps.stopUpdater = [] { return true; };
    steps.logInit = KernelLog::Init;
    steps.logClose = KernelLog::Close;
    steps.createWindow = [](HINSTANCE) { return true; };
    steps.startKernelThread = [] { return true; };
    steps.stopKernelThread = [] {};
    steps.messageLoop = [] { return 0; };
    steps.shutdownBoundMs = 300;
    return RunKernelProcess(nullptr, steps);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* scenario = argv[1];
    InstallKernelFaultHook();
    if (std::strcmp(scenario, "stuck-shut-down") == 0)
        return StuckShutDown();

    CreateMutexA(nullptr, FALSE, KernelInstanceMutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS)
        return 3;
    KernelLog::Init(GetDataDir() + "\\Kernel.log");
    KernelLog::Info("child started");

    if (std::strcmp(scenario, "log-write-fault") == 0) {
        // The message's text lies at an address no one may read: the fault comes inside the
        // write, while the log holds its lock.
        const char* unreadable = reinterpret_cast<const char*>(static_cast<uintptr_t>(16));
        KernelLog::Info("%s", unreadable);
    } else if (std::strcmp(scenario, "kernel-thread-overflow") == 0) {
        std::thread kernel = platform::StartThread([] { Recurse(0); });
        kernel.join();
    } else if (std::strcmp(scenario, "abort") == 0) {
        std::thread kernel = platform::StartThread([] { std::abort(); });
        kernel.join();
    } else if (std::strcmp(scenario, "uncaught-exception") == 0) {
        std::thread kernel = platform::StartThread([] { throw std::runtime_error("no one catches this"); });
        kernel.join();
    } else if (std::strcmp(scenario, "pool-thread-overflow") == 0) {
        framework::IOServicePool pool(1);
        pool.Start();
        boost::asio::post(*pool.GetIoService(), [] { Recurse(0); });
        pool.Stop();
    } else {
        return 2;
    }
    return 0;
}
