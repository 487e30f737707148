// VexaKernel as a real process in a temporary prefix, with the engine stand-in. Every child is
// waited on and signalled through its handle, never by a pid it may no longer own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appfolders/AppFolders.h"
#include "kernel/process/KernelLog.h"
#include "kernel/player/InvokeXml.h"
#include "kernel/player/PlayerPackets.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "support/ChildProcess.h"
#include "support/LoopbackClient.h"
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

// The kernel's lines while a player keeps its session: every refused quit request writes one.
TEST_F(KernelProcessRunTest, KernelLogRollsOverInARealRunAndNeverWritesThroughALink)
{
    const std::string log = prefix.Native(GetDataDir() + "Kernel.log");
    const std::string mine = prefix.dir() + "/mine";
    TempPrefix::WriteFile(mine, "keep me\n");
    TempPrefix::WriteFile(log, "previous run\n");
    ASSERT_EQ(0, symlink(mine.c_str(), (log + ".2").c_str()));
    const std::string flashRoot = kernel_run::FlashStorageRoot();
    ASSERT_TRUE(platform::MakeNativeDirs(flashRoot));
    auto kernel = StartKernel(testing_support::BinDir() + "/VexaKernelSmallLog");
    ASSERT_TRUE(kernel->Started());
    const int port = kernel_run::AwaitSessionPort(flashRoot);
    ASSERT_GT(port, 0);
    const int player = testing_support::ConnectLoopback(port);
    ASSERT_GE(player, 0);
    // A quit request before the kernel has taken the connection would be honoured.
    ASSERT_TRUE(WaitFor(log, "[new session"));
    InvokeCommand heartbeat;
    heartbeat.name = "Heartbeat";
    heartbeat.arguments = {{"number", "0"}};
    const PacketBytes beat = BuildCommandPacket(BuildInvokeXml(heartbeat));
    const auto files = [&log] {
        std::vector<std::string> names{log};
        for (int number = 1; number <= KernelLog::KeptFiles + 1; ++number)
            names.push_back(log + "." + std::to_string(number));
        return names;
    };
    // Rolled over past the bound: the previous run's log has gone from every kept name.
    const auto rolledPastTheBound = [&] {
        for (const std::string& name : files()) {
            if (TempPrefix::Exists(name) && TempPrefix::ReadFile(name).find("previous run") != std::string::npos)
                return false;
        }
        return true;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto nextBeat = std::chrono::steady_clock::now();
    while (!rolledPastTheBound() && std::chrono::steady_clock::now() < until) {
        if (std::chrono::steady_clock::now() >= nextBeat) {
            ASSERT_TRUE(testing_support::SendAll(player, std::string(beat.data.get(), static_cast<size_t>(beat.length))));
            nextBeat += std::chrono::seconds(1);
        }
        kernel->Signal(SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(rolledPastTheBound());
    kernel->Signal(SIGTERM);
    EXPECT_EQ(0, kernel->Wait(std::chrono::seconds(20)));
    close(player);

    EXPECT_EQ("keep me\n", TempPrefix::ReadFile(mine));
    EXPECT_FALSE(TempPrefix::Exists(files().back())) << "at most " << KernelLog::KeptFiles << " kept files";
    for (size_t i = 0; i + 1 < files().size(); ++i) {
        const std::string name = files()[i];
        struct stat status;
        ASSERT_EQ(0, lstat(name.c_str(), &status)) << name;
        EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
        const std::string text = TempPrefix::ReadFile(name);
        EXPECT_LE(text.size(), 2048u) << name;
        EXPECT_TRUE(!text.empty() && text.back() == '\n') << name << " ends with a whole line";
        if (i > 0) {
            EXPECT_NE(std::string::npos, text.find("quit request refused: 1 player is connected")) << name;
        }
    }
    EXPECT_NE(std::string::npos, TempPrefix::ReadFile(log).find("[Info] stopped on SIGTERM (exit code 0)")) << "the newest line";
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
