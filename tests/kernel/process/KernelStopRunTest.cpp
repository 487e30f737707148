// How VexaKernel ends, as a real process in a temporary prefix with the engine stand-in: each way
// of asking it to stop shuts it down cleanly (port 0 published, the engine's mapping removed) and
// says why on standard error and in Kernel.log; a full disk at start ends it with a reason; its
// descriptor limit is raised at start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "appfolders/AppFolders.h"
#include "platform/NamedObjectName.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "support/ChildProcess.h"
#include "support/SmallTmpfs.h"
#include "support/TempPrefix.h"
#include "tests/kernel/KernelRunSupport.h"

using testing_support::ChildProcess;
using testing_support::TempPrefix;

namespace {

const char* const EngineMappingName = "_gscvug_kv_njfdv_3273_8758";

class KernelStopRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kernel_run::InstallKernelRoot());
        ASSERT_TRUE(platform::MakeNativeDirs(prefix.Native(GetCacheDir())));
        flashRoot = kernel_run::FlashStorageRoot();
        ASSERT_FALSE(flashRoot.empty());
        ASSERT_TRUE(platform::MakeNativeDirs(flashRoot));
        errors = prefix.dir() + "/kernel.err";
    }

    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments)
    {
        return std::unique_ptr<ChildProcess>(new ChildProcess(arguments, "/dev/null", errors));
    }

    // The port in the published "VexaService.sol" files; -1 while none holds one.
    int PublishedPort() const { return kernel_run::PublishedSessionPort(flashRoot); }
    bool WaitForPublishedPort() const { return kernel_run::AwaitSessionPort(flashRoot) > 0; }
    std::string Log() { return TempPrefix::ReadFile(prefix.Native(GetDataDir() + "Kernel.log")); }

    TempPrefix prefix;
    std::string flashRoot;
    std::string errors;
};

struct StopCase {
    const char* name;
    int signal;
    const char* reason;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class KernelStopsCleanlyTest : public KernelStopRunTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(KernelStopsCleanlyTest, PublishesPortZeroRemovesTheMappingAndSaysWhy)
{
    const StopCase& c = GetParam();
    auto kernel = Start({testing_support::BinDir() + "/VexaKernel"});
    ASSERT_TRUE(kernel->Started());
    ASSERT_TRUE(WaitForPublishedPort());
    const std::string mapping = platform::NamedObjectPath("mapping", EngineMappingName);
    ASSERT_TRUE(TempPrefix::Exists(mapping));

    // The quit command is honoured once the kernel thread runs; the others at once.
    int code = -1000;
    for (int i = 0; i < 100 && code == -1000; ++i) {
        kernel->Signal(c.signal);
        code = kernel->Wait(std::chrono::milliseconds(c.signal == SIGUSR1 ? 200 : 20000));
    }
    EXPECT_EQ(0, code);
    EXPECT_EQ(0, PublishedPort()) << "a player must not find a dead port";
    EXPECT_FALSE(TempPrefix::Exists(mapping)) << "the engine's mapping is removed";
    const std::string line = std::string(c.reason) + " (exit code 0)";
    EXPECT_NE(std::string::npos, TempPrefix::ReadFile(errors).find("VexaKernel: " + line)) << TempPrefix::ReadFile(errors);
    EXPECT_NE(std::string::npos, Log().find(" [Info] " + line)) << Log();
}

INSTANTIATE_TEST_SUITE_P(Signals, KernelStopsCleanlyTest,
                         ::testing::Values(StopCase{"Terminate", SIGTERM, "stopped on SIGTERM"},
                                           StopCase{"HangUp", SIGHUP, "stopped on SIGHUP"},
                                           StopCase{"Interrupt", SIGINT, "stopped on SIGINT"},
                                           StopCase{"QuitCommand", SIGUSR1,
                                                    "stopped as asked by the quit command (1288)"}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// "Max open files" of a process: soft and hard.
std::pair<std::string, std::string> OpenFileLimits(pid_t pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.compare(0, 14, "Max open files") == 0) {
            std::istringstream fields(line.substr(14));
            std::string soft, hard;
            fields >> soft >> hard;
            return {soft, hard};
        }
    }
    return {};
}

TEST_F(KernelStopRunTest, RaisesItsSoftDescriptorLimitToTheHardLimit)
{
    const auto own = OpenFileLimits(getpid());
    // The system caps descriptors below "unlimited"; a hard limit of 256 or less leaves nothing.
    if (own.second.empty() || own.second == "unlimited" || std::stoll(own.second) <= 256)
        GTEST_SKIP() << "the hard limit here leaves nothing to raise: " << own.second;
    // A soft limit lowered before exec, as a service manager's default would be.
    auto kernel = Start({"/bin/sh", "-c", "ulimit -S -n 256 && exec \"$0\"", testing_support::BinDir() + "/VexaKernel"});
    ASSERT_TRUE(kernel->Started());
    ASSERT_TRUE(WaitForPublishedPort());
    const auto limits = OpenFileLimits(kernel->Pid());
    EXPECT_EQ(limits.second, limits.first);
    EXPECT_NE("256", limits.first);
    kernel->Signal(SIGTERM);
    EXPECT_EQ(0, kernel->Wait(std::chrono::seconds(20)));
}

using testing_support::SmallTmpfs;

TEST_F(KernelStopRunTest, AFullDiskAtStartEndsWithAReasonNotASignal)
{
    // The named objects, the engine's port mapping among them, live on a small file system that
    // the test fills to the last block.
    SmallTmpfs objects(platform::GetObjectsDir(), "size=256k");
    if (!objects.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs for the objects folder: " << objects.why();
    {
        std::ofstream filler(platform::GetObjectsDir() + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 1024 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i)
            filler.flush();
    }
    auto kernel = Start({testing_support::BinDir() + "/VexaKernel"});
    ASSERT_TRUE(kernel->Started());
    const int code = kernel->Wait(std::chrono::seconds(20));
    EXPECT_EQ(254, code) << "exit code -2, not SIGBUS (" << 1000 + SIGBUS << ")";
    const std::string said = TempPrefix::ReadFile(errors);
    EXPECT_NE(std::string::npos,
              said.find("VexaKernel: the acceleration engine could not announce its port: no space left on the disk of " +
                        platform::GetObjectsDir() + " (exit code 254)"))
        << said;
    EXPECT_EQ(-1, PublishedPort()) << "nothing was published";
}

}  // namespace
