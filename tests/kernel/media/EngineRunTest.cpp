// VexaKernel as a real process with the engine stand-in, under a descriptor limit set in the child
// before exec (as a service manager would), while the engine has trouble a player must not
// notice: a local process floods the engine's port with idle connections or with answers it
// never reads (the engine runs inside the kernel's process and shares its descriptors, so the
// flood must neither starve the kernel nor end the engine's accept loop, and the kernel must not
// spin meanwhile), the engine pauses in the middle of a segment, or an earlier run left the
// engine's port mapping behind.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "appfolders/AppFolders.h"
#include "kernel/player/ListenerPair.h"
#include "platform/NamedObjectName.h"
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
const char* const EngineMappingName = "_gscvug_kv_njfdv_3273_8758";

// How a player plays: for how long, at which speed, whether it leaves once it has every byte,
// and a pause of its reading ("AT:MS", see VexaPlayer --hold).
struct PlayWay {
    int seconds = 5;
    int rate = 8;
    bool untilEveryByte = false;
    std::string hold;
};

class EngineRunTest : public ::testing::Test {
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

    void StartKernel(int descriptorLimit = DescriptorLimit)
    {
        const std::string limit = std::to_string(descriptorLimit);
        kernel.reset(new ChildProcess({"/bin/sh", "-c", "ulimit -n " + limit + " && exec \"$0\"",
                                       testing_support::BinDir() + "/VexaKernel"},
                                      prefix.dir() + "/kernel.out", prefix.dir() + "/kernel.err"));
        ASSERT_TRUE(kernel->Started());
        port = kernel_run::AwaitSessionPort(flashRoot);
        ASSERT_GT(port, 0);
        ASSERT_TRUE(ReadEnginePort(enginePort));
    }

    // A player of the three segments of the given folder below the cache; its exit code.
    int Play(const std::string& name, const PlayWay& way = PlayWay(), const std::string& folder = "media")
    {
        const std::string out = work + "/" + name;
        platform::MakeNativeDirs(out);
        std::string fs;
        for (int i = 0; i < 3; ++i)
            fs += std::string(i ? "," : "") + "{\"l\":\"/" + folder + "/" + std::to_string(i) + ".f4v\",\"b\":" +
                  std::to_string(segmentBytes) + ",\"d\":10000}";
        TempPrefix::WriteFile(out + "/znb.json", "{\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"v\",\"fs\":[" + fs + "]}]}]}");
        TempPrefix::WriteFile(out + "/meta.xml", "");
        std::vector<std::string> arguments = {
            testing_support::BinDir() + "/VexaPlayer", "--port", std::to_string(port), "--znb", out + "/znb.json",
            "--meta", out + "/meta.xml", "--bid", "2", "--lid", "1", "--start", "0", "--seconds",
            std::to_string(way.seconds), "--rate", std::to_string(way.rate), "--out", out, "--stop-after-bytes",
            std::to_string(way.untilEveryByte ? 3 * segmentBytes : 0)};
        if (!way.hold.empty()) {
            arguments.push_back("--hold");
            arguments.push_back(way.hold);
        }
        pid_t player = testing_support::SpawnProgram(arguments, out + "/stdout");
        return player > 0 ? testing_support::WaitProgram(player, std::chrono::seconds(way.seconds + 55)) : -1;
    }
    long long Received(const std::string& name, int segment)
    {
        const std::string path = work + "/" + name + "/segment-" + std::to_string(segment) + ".bin";
        return TempPrefix::Exists(path) ? static_cast<long long>(std::filesystem::file_size(path)) : 0;
    }
    std::string Output(const std::string& name) { return TempPrefix::ReadFile(work + "/" + name + "/stdout"); }
    // Every byte of every segment reached the player.
    void ExpectEveryByte(const std::string& name)
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(segmentBytes, Received(name, i)) << name << " segment " << i << "\n" << Output(name);
    }
    std::string KernelLog() { return TempPrefix::ReadFile(prefix.Native(GetDataDir() + "Kernel.log")); }
    void StopKernel()
    {
        kernel->Signal(SIGTERM);
        EXPECT_EQ(0, kernel->Wait(std::chrono::seconds(20)));
        EXPECT_EQ(std::string::npos, KernelLog().find("cannot load data")) << KernelLog();
    }

    TempPrefix prefix;
    std::string work;
    std::string flashRoot;
    std::unique_ptr<ChildProcess> kernel;
    long long segmentBytes = SegmentBytes;  // of the segments the players ask for
    int port = 0;
    int enginePort = 0;
};

TEST_F(EngineRunTest, IdleConnectionsOnTheEnginePortLeaveLaterPlayersPlaying)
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
    ExpectEveryByte("during");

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

    StopKernel();
}

TEST_F(EngineRunTest, AnswersNobodyReadsFillingTheEngineLeaveAPlayerEveryByte)
{
    // A large cached file that local processes ask for and never read, more of them than the
    // engine keeps at its full 256 (a quarter of this limit).
    const std::string cache = prefix.Native(GetCacheDir());
    TempPrefix::WriteFile(cache + "/media/big.f4v", std::string(8 * 1024 * 1024, 'b'));
    StartKernel(1024);
    std::vector<int> unread;
    const std::string request = "GET /videos/media/big.f4v?source=x&vid=x&state=1&start=0 HTTP/1.1\r\n\r\n";
    for (int i = 0; i < 300; ++i) {
        const int fd = testing_support::ConnectLoopback(enginePort, 0, 2);
        if (fd < 0)
            continue;
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        unread.push_back(fd);
    }
    EXPECT_EQ(300u, unread.size());
    // The engine fills the unread answers' socket buffers (about a second of CPU at once), and
    // then they cost the kernel's process nothing while they wait on their readers.
    const auto flooded = std::chrono::steady_clock::now();
    double cpuMs = 0;
    do {
        const double before = testing_support::ProcessCpuMs(kernel->Pid());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cpuMs = testing_support::ProcessCpuMs(kernel->Pid()) - before;
    } while (cpuMs >= 50 && std::chrono::steady_clock::now() - flooded < std::chrono::seconds(10));
    std::printf("kernel with its engine beside %zu unread engine answers: settled after %.1f s to %.0f ms of CPU "
                "per 500 ms, VmRSS %lld kB\n",
                unread.size(), std::chrono::duration<double>(std::chrono::steady_clock::now() - flooded).count(),
                cpuMs, testing_support::StatusKb(kernel->Pid(), "VmRSS"));
    EXPECT_LT(cpuMs, 50.0);

    // Two players, one after the other, while every unread answer is still held open.
    PlayWay way;
    way.untilEveryByte = true;
    EXPECT_EQ(0, Play("first", way)) << Output("first");
    ExpectEveryByte("first");
    EXPECT_EQ(0, Play("second", way)) << Output("second");
    ExpectEveryByte("second");
    for (int fd : unread)
        ::close(fd);
    StopKernel();
}

TEST_F(EngineRunTest, AnEnginePausingThirtyFiveSecondsMidSegmentGoesOnAndThePlayerGetsEverySegment)
{
    // Segment 1 stops for 35 s after its first 100000 bytes, for the prefetch and the real load
    // alike, then goes on; the player plays at real speed meanwhile.
    TempPrefix::WriteFile(prefix.Native(GetCacheDir()) + "/media/1.f4v.pause", "100000 35000");
    StartKernel();
    const auto began = std::chrono::steady_clock::now();
    PlayWay way;
    way.seconds = 60;
    way.rate = 1;
    way.untilEveryByte = true;
    EXPECT_EQ(0, Play("paused", way)) << Output("paused");
    ExpectEveryByte("paused");
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(35));
    const std::string log = KernelLog();
    EXPECT_EQ(std::string::npos, log.find("no byte from the engine")) << log;
    StopKernel();
}

TEST_F(EngineRunTest, AFetchTheEngineEndsWhileItsPlayerIsPausedGoesOnWhenThePlayerDoes)
{
    // Segments large enough that a player that stops reading leaves the kernel's fetch unread
    // with bytes to spare in the socket buffers; the engine ends an unread answer after 1 s.
    segmentBytes = 32 * 1024 * 1024;
    const std::string cache = prefix.Native(GetCacheDir());
    ASSERT_TRUE(platform::MakeNativeDirs(cache + "/large"));
    for (int i = 0; i < 3; ++i)
        TempPrefix::WriteFile(cache + "/large/" + std::to_string(i) + ".f4v",
                              std::string(static_cast<size_t>(segmentBytes), static_cast<char>('0' + i)));
    setenv("VEXA_ENGINE_UNREAD_LIMIT_MS", "1000", 1);
    StartKernel();
    unsetenv("VEXA_ENGINE_UNREAD_LIMIT_MS");

    // The player pauses from the start for 4 s, then plays on.
    PlayWay way;
    way.seconds = 40;
    way.rate = 1;
    way.untilEveryByte = true;
    way.hold = "0:4000";
    EXPECT_EQ(0, Play("held", way, "large")) << Output("held");
    ExpectEveryByte("held");
    const std::string log = KernelLog();
    EXPECT_NE(std::string::npos, log.find("the engine ended its answer after")) << "the engine did end the fetch";
    StopKernel();
}

struct LeftoverCase {
    const char* name;
    bool killedRun;  // left by a run ended with SIGKILL; else a 0-byte file
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }

class EngineLeftoverMappingRunTest : public EngineRunTest, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(EngineLeftoverMappingRunTest, IsReplacedSoTheEngineAnnouncesItsPortAndAPlayerIsServed)
{
    const std::string mapping = platform::NamedObjectPath("mapping", EngineMappingName);
    if (GetParam().killedRun) {
        StartKernel();
        kernel->Signal(SIGKILL);
        kernel->Wait(std::chrono::seconds(20));
        // Its published port is dead too: the next run must be waited for afresh.
        std::filesystem::remove_all(flashRoot);
        ASSERT_TRUE(platform::MakeNativeDirs(flashRoot));
    } else {
        TempPrefix::WriteFile(mapping, "");
    }
    ASSERT_TRUE(TempPrefix::Exists(mapping)) << "the earlier run left its mapping";

    StartKernel();
    // The port the kernel took is the one this run's engine announced (the test reads only a
    // mapping that a live engine holds).
    const std::string startLine = TempPrefix::ReadFile(prefix.dir() + "/kernel.err");
    EXPECT_NE(std::string::npos, startLine.find("engine port " + std::to_string(enginePort) + ",")) << startLine;
    EXPECT_EQ(std::string::npos, startLine.find("none announced")) << startLine;
    PlayWay way;
    way.untilEveryByte = true;
    EXPECT_EQ(0, Play("after", way)) << Output("after");
    ExpectEveryByte("after");
    StopKernel();
    std::string objects;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::GetObjectsDir(), error))
        objects += entry.path().filename().string() + "\n";
    EXPECT_FALSE(TempPrefix::Exists(mapping))
        << "a clean stop removes the run's mapping; the engine's calls:\n"
        << TempPrefix::ReadFile(platform::GetObjectsDir() + "/engine_calls") << TempPrefix::ReadFile(prefix.dir() + "/kernel.err")
        << "objects:\n" << objects;
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineLeftoverMappingRunTest,
                         ::testing::Values(LeftoverCase{"LeftByAKilledRun", true}, LeftoverCase{"EmptyFile", false}),
                         [](const ::testing::TestParamInfo<LeftoverCase>& info) { return info.param.name; });

}  // namespace
