// The kernel process when it fails hard: each case runs in a child process with the kernel's fault
// hook, instance lock and log. The child must write its line and end within a bound (never hang),
// and its instance lock must be free again afterwards, so that the kernel can start anew.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "appfolders/AppFolders.h"
#include "kernel/process/KernelProcess.h"
#include "platform/Handle.h"
#include "platform/LastError.h"
#include "platform/NamedMutex.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "support/ChildProcess.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

struct FaultCase {
    const char* name;
    const char* scenario;
    int outcome;           // as WaitProgram gives it
    const char* logLine;   // in Kernel.log, after the time
    const char* stopLine;  // on standard error
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class KernelFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(KernelFaultTest, LogsTheFaultEndsAndFreesTheInstanceLock)
{
    const FaultCase& c = GetParam();
    TempPrefix prefix;
    ASSERT_TRUE(platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, "C:\\Vexa"));
    ASSERT_TRUE(platform::MakeNativeDirs(prefix.Native(GetDataDir())));
    const std::string out = prefix.dir() + "/child.out";
    const std::string err = prefix.dir() + "/child.err";

    testing_support::ChildProcess child({testing_support::BinDir() + "/KernelFaultChild", c.scenario}, out, err);
    ASSERT_TRUE(child.Started());
    // A crash that became a hang would still be running here.
    EXPECT_EQ(c.outcome, child.Wait(std::chrono::seconds(10)));
    EXPECT_NE(std::string::npos, TempPrefix::ReadFile(err).find(c.stopLine)) << TempPrefix::ReadFile(err);

    std::string log = TempPrefix::ReadFile(prefix.Native(GetDataDir() + "Kernel.log"));
    EXPECT_NE(std::string::npos, log.find(c.logLine)) << log;
    EXPECT_EQ(log.find(" [Error] "), log.rfind(" [Error] ")) << "one line per fault\n" << log;
    EXPECT_NE(std::string::npos, TempPrefix::ReadFile(out).find(c.logLine + std::string(" [Error] ").size()))
        << "the message goes to standard output as well";

    HANDLE mutex = CreateMutexA(nullptr, FALSE, KernelInstanceMutexName);
    EXPECT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    CloseHandle(mutex);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelFaultTest,
    ::testing::Values(
        FaultCase{"FaultInsideALogWrite", "log-write-fault", 1000 + SIGSEGV,
                  " [Error] 存储保护异常，错误代码：c0000005",
                  "VexaKernel: stopped by a fault: 存储保护异常，错误代码：c0000005 (killed by signal 11)"},
        FaultCase{"StackOverflowOnTheKernelThread", "kernel-thread-overflow", 1000 + SIGSEGV,
                  " [Error] 堆栈溢出异常，错误代码：c00000fd",
                  "VexaKernel: stopped by a fault: 堆栈溢出异常，错误代码：c00000fd (killed by signal 11)"},
        FaultCase{"StackOverflowOnAPoolThread", "pool-thread-overflow", 1000 + SIGSEGV,
                  " [Error] 堆栈溢出异常，错误代码：c00000fd",
                  "VexaKernel: stopped by a fault: 堆栈溢出异常，错误代码：c00000fd (killed by signal 11)"},
        FaultCase{"ShutDownPastItsBound", "stuck-shut-down", ShutdownStuckExitCode & 0xFF,
                  " [Error] shut-down did not end within 300 ms; ending the process",
                  "VexaKernel: the shut-down did not end within 300 ms (exit code 253)"},
        FaultCase{"Abort", "abort", 1000 + SIGABRT, " [Error] 其它异常，错误代码：c0000409",
                  "VexaKernel: stopped by a fault: 其它异常，错误代码：c0000409 (killed by signal 6)"},
        FaultCase{"ExceptionThatEscapesAThread", "uncaught-exception", 1000 + SIGABRT,
                  " [Error] 用户自定义的软件异常，错误代码：e06d7363",
                  "VexaKernel: stopped by a fault: 用户自定义的软件异常，错误代码：e06d7363, an exception nothing "
                  "caught: no one catches this (killed by signal 6)"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
