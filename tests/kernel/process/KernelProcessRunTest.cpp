// VexaKernel as a real process in a temporary prefix, with the engine stand-in. Every child is
// waited on and signalled through its handle, never by a pid it may no longer own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "appfolders/AppFolders.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "support/ChildProcess.h"
#include "support/TempPrefix.h"
#include "tests/kernel/KernelRunSupport.h"

using testing_support::ChildProcess;
using testing_support::TempPrefix;

namespace {

std::unique_ptr<ChildProcess> StartKernel(const std::string& program = testing_support::BinDir() + "/VexaKernel",
                                          const std::string& errors = "")
{
    return std::unique_ptr<ChildProcess>(new ChildProcess({program}, "/dev/null", errors));
}

// Waits until the file exists and its text passes the check.
bool WaitUntil(const std::string& path, const std::function<bool(const std::string&)>& check)
{
    for (int i = 0; i < 500; ++i) {
        if (TempPrefix::Exists(path) && check(TempPrefix::ReadFile(path)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits until the file exists and holds the text.
bool WaitFor(const std::string& path, const std::string& text)
{
    return WaitUntil(path, [&text](const std::string& content) { return content.find(text) != std::string::npos; });
}

class KernelProcessRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_run::InstallKernelRoot());
        ASSERT_TRUE(platform::MakeNativeDirs(prefix.Native(GetCacheDir())));
        calls = platform::GetObjectsDir() + "/engine_calls";
    }

    TempPrefix prefix;
    std::string calls;
};

TEST_F(KernelProcessRunTest, QuitCommandEndsAnIdleKernelAndASecondCopyExitsAtOnce)
{
    TempPrefix::WriteFile(prefix.Native(GetDataDir() + "Kernel.log"), "previous run\n");
    auto first = StartKernel();
    ASSERT_TRUE(first->Started());
    ASSERT_TRUE(WaitFor(calls, "start port=")) << "the engine was started";
    // The log is opened (emptied) before the kernel thread starts; the previous run's is kept.
    const std::string log = prefix.Native(GetDataDir() + "Kernel.log");
    ASSERT_TRUE(WaitFor(log + ".1", "previous run"));
    ASSERT_TRUE(WaitUntil(log, [](const std::string& content) { return content.find("previous run") == std::string::npos; }))
        << "a new log in place of the previous run's";
    EXPECT_EQ("previous run\n", TempPrefix::ReadFile(log + ".1"));

    auto second = StartKernel();
    ASSERT_TRUE(second->Started());
    EXPECT_EQ(255, second->Wait(std::chrono::seconds(20))) << "exit code -1";

    // The quit command is honoured once the kernel thread runs; repeat it until then.
    int code = -1000;
    for (int i = 0; i < 100 && code == -1000; ++i) {
        first->Signal(SIGUSR1);
        code = first->Wait(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(0, code);
    EXPECT_TRUE(WaitFor(calls, "stop\ntest\n")) << "the engine was stopped and freed";
    EXPECT_TRUE(TempPrefix::Exists(prefix.Native(GetDataDir() + "Kernel.log")));
}

TEST_F(KernelProcessRunTest, TerminationSignalStopsCleanly)
{
    auto kernel = StartKernel();
    ASSERT_TRUE(kernel->Started());
    ASSERT_TRUE(WaitFor(calls, "start port="));
    kernel->Signal(SIGTERM);
    EXPECT_EQ(0, kernel->Wait(std::chrono::seconds(20)));
    EXPECT_TRUE(WaitFor(calls, "stop\ntest\n"));
}

TEST_F(KernelProcessRunTest, MissingEngineEndsWithMinusTwo)
{
    // Run a copy of the program from a folder without the engine library.
    std::string copy = prefix.dir() + "/VexaKernel";
    std::string content = TempPrefix::ReadFile(testing_support::BinDir() + "/VexaKernel");
    TempPrefix::WriteFile(copy, content);
    chmod(copy.c_str(), 0755);
    auto kernel = StartKernel(copy);
    ASSERT_TRUE(kernel->Started());
    EXPECT_EQ(254, kernel->Wait(std::chrono::seconds(20)));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(GetDataDir() + "Kernel.log"))) << "the kernel log is not opened";
}

TEST_F(KernelProcessRunTest, ASiteDomainThatIsNoHostNameStopsTheStart)
{
    const std::string errors = prefix.dir() + "/stderr";
    for (const char* domain : {"*", "../../x", ""}) {
        setenv("VEXA_SITE_DOMAIN", domain, 1);
        auto kernel = StartKernel(testing_support::BinDir() + "/VexaKernel", errors);
        ASSERT_TRUE(kernel->Started());
        EXPECT_EQ(2, kernel->Wait(std::chrono::seconds(20))) << domain;
        EXPECT_NE(std::string::npos,
                  TempPrefix::ReadFile(errors).find(std::string("VEXA_SITE_DOMAIN \"") + domain + "\" is not a host name"))
            << TempPrefix::ReadFile(errors);
    }
    unsetenv("VEXA_SITE_DOMAIN");
    EXPECT_FALSE(TempPrefix::Exists(calls)) << "the engine was never started";
}

}  // namespace
