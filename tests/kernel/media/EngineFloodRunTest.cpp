// VexaKernel as a real process with the engine stand-in, under a low descriptor limit (256, soft
// and hard, set in the child before exec, as a service manager would), while a local process
// floods the engine's port with idle connections: the engine runs inside the kernel's process
// and shares its descriptors, so the flood must neither starve the kernel nor end the engine's
// accept loop, and the kernel must not spin meanwhile.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "appfolders/AppFolders.h"
#include "kernel/player/ListenerPair.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "support/ChildProcess.h"
#include "support/LoopbackClient.h"
#include "support/ProcFigures.h"
#include "support/TempPrefix.h"
#include "tests/kernel/KernelRunSupport.h"

using testing_support::ChildProcess;
using testing_support::TempPrefix;

namespace {

constexpr int DescriptorLimit = 256;
constexpr int FloodConnections = 600;
constexpr long long SegmentBytes = 300000;

class EngineFloodRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VEXA_SITE_DOMAIN", "site.test", 1);
        ASSERT_TRUE(kernel_run::InstallKernelRoot());
        const std::string cache = prefix.Native(GetCacheDir());
        ASSERT_TRUE(platform::MakeNativeDirs(cache + "/media"));
        for (int i = 0; i < 3; ++i)
            TempPrefix::WriteFile(cache + "/media/" + std::to_string(i) + ".f4v",
                                  std::string(static_cast<size_t>(SegmentBytes), 'm'));
        work = prefix.dir() + "/work";
        ASSERT_TRUE(platform::MakeNativeDirs(work));
        flashRoot = kernel_run::FlashStorageRoot();
        ASSERT_FALSE(flashRoot.empty());
        ASSERT_TRUE(platform::MakeNativeDirs(flashRoot));
    }
    void TearDown() override { unsetenv("VEXA_SITE_DOMAIN"); }

    void StartKernel()
    {
        const std::string limit = std::to_string(DescriptorLimit);
        kernel.reset(new ChildProcess({"/bin/sh", "-c", "ulimit -n " + limit + " && exec \"$0\"",
                                       testing_support::BinDir() + "/VexaKernel"},
                                      prefix.dir() + "/kernel.out", prefix.dir() + "/kernel.err"));
        ASSERT_TRUE(kernel->Started());
        port = kernel_run::AwaitSessionPort(flashRoot);
        ASSERT_GT(port, 0);
        ASSERT_TRUE(ReadEnginePort(enginePort));
    }

    // A player of the three segments; its exit code.
    int Play(const std::string& name)
    {
        const std::string out = work + "/" + name;
        platform::MakeNativeDirs(out);
        std::string fs;
        for (int i = 0; i < 3; ++i)
            fs += std::string(i ? "," : "") + "{\"l\":\"/media/" + std::to_string(i) + ".f4v\",\"b\":" +
                  std::to_string(SegmentBytes) + ",\"d\":10000}";
        TempPrefix::WriteFile(out + "/znb.json", "{\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"v\",\"fs\":[" + fs + "]}]}]}");
        TempPrefix::WriteFile(out + "/meta.xml", "");
        pid_t player = testing_support::SpawnProgram(
            {testing_support::BinDir() + "/VexaPlayer", "--port", std::to_string(port), "--znb", out + "/znb.json",
             "--meta", out + "/meta.xml", "--bid", "2", "--lid", "1", "--start", "0", "--seconds", "5", "--rate", "8",
             "--out", out},
            out + "/stdout");
        return player > 0 ? testing_support::WaitProgram(player, std::chrono::seconds(60)) : -1;
    }
    long long Received(const std::string& name, int segment)
    {
        const std::string path = work + "/" + name + "/segment-" + std::to_string(segment) + ".bin";
        return TempPrefix::Exists(path) ? static_cast<long long>(std::filesystem::file_size(path)) : 0;
    }
    std::string Output(const std::string& name) { return TempPrefix::ReadFile(work + "/" + name + "/stdout"); }

    TempPrefix prefix;
    std::string work;
    std::string flashRoot;
    std::unique_ptr<ChildProcess> kernel;
    int port = 0;
    int enginePort = 0;
};

TEST_F(EngineFloodRunTest, IdleConnectionsOnTheEnginePortLeaveLaterPlayersPlaying)
{
    StartKernel();
    const double cpuBefore = testing_support::ProcessCpuMs(kernel->Pid());
    const auto floodStart = std::chrono::steady_clock::now();

    // More idle connections than the kernel has descriptors, held open by this process.
    std::vector<int> flood;
    for (int i = 0; i < FloodConnections; ++i) {
        const int fd = testing_support::ConnectLoopback(enginePort, 0, 2);
        if (fd >= 0)
            flood.push_back(fd);
    }
    // The flood stands for a while, and a player knocks on the session port meanwhile: the
    // kernel must sleep through it, not spin on accepts that fail for want of descriptors.
    const int knocking = testing_support::ConnectLoopback(port, 0, 2);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double floodMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - floodStart).count();
    const double cpuMs = testing_support::ProcessCpuMs(kernel->Pid()) - cpuBefore;
    std::printf("kernel with its engine during a flood of %zu idle engine connections (limit %d): %.0f ms of CPU "
                "in %.0f ms\n",
                flood.size(), DescriptorLimit, cpuMs, floodMs);
    EXPECT_GE(flood.size(), static_cast<size_t>(FloodConnections / 2));
    // A spinning kernel burns about all of it; the bound only has to tell the two apart.
    EXPECT_LT(cpuMs, floodMs * 0.5);
    if (knocking >= 0)
        ::close(knocking);

    // A player that comes while the flood still holds its connections plays to the end.
    EXPECT_EQ(0, Play("during")) << Output("during");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(SegmentBytes, Received("during", i)) << "segment " << i << "\n" << Output("during");

    // The engine ends every idle connection within a few seconds.
    int closed = 0;
    for (int fd : flood) {
        pollfd wait{fd, POLLIN, 0};
        char byte;
        if (::poll(&wait, 1, 6000) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0)
            ++closed;
        ::close(fd);
    }
    EXPECT_EQ(static_cast<int>(flood.size()), closed);

    // And one more afterwards.
    EXPECT_EQ(0, Play("after")) << Output("after");
    EXPECT_EQ(SegmentBytes, Received("after", 2)) << Output("after");

    kernel->Signal(SIGTERM);
    EXPECT_EQ(0, kernel->Wait(std::chrono::seconds(20)));
    const std::string log = TempPrefix::ReadFile(prefix.Native(GetDataDir() + "Kernel.log"));
    EXPECT_EQ(std::string::npos, log.find("cannot load data")) << log;
}

}  // namespace
