// Playback end to end with real processes: VexaKernel with the engine stand-in in a temporary
// prefix, and the player client VexaPlayer.
#include <signal.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "appfolders/AppFolders.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "support/ChildProcess.h"
#include "support/TempPrefix.h"
#include "tests/kernel/KernelRunSupport.h"

using testing_support::TempPrefix;

namespace {

pid_t Spawn(const std::vector<std::string>& arguments, const std::string& output)
{
    return testing_support::SpawnProgram(arguments, output);
}

int Wait(pid_t pid, std::chrono::seconds limit) { return testing_support::WaitProgram(pid, limit); }

std::string RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

const int SegmentBytes[] = {200000, 300000, 250000};

class PlaybackRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VEXA_SITE_DOMAIN", "site.test", 1);
        ASSERT_TRUE(kernel_run::InstallKernelRoot());
        const std::string cache = prefix.Native(GetCacheDir());
        for (int i = 0; i < 3; ++i) {
            segments.push_back(RandomBytes(SegmentBytes[i], 100 + i));
            TempPrefix::WriteFile(cache + "/media/seg" + std::to_string(i) + ".f4v", segments.back());
        }
        work = prefix.dir() + "/work";
        WriteResource("znb.json", "/media/seg");
        WriteResource("broken.json", "/media/missing");
        // The same media, but the engine cannot serve the second segment past byte 150000 (50000
        // bytes into an answer from its 4 s keyframe): asked for the rest, it gives nothing.
        for (int i = 0; i < 3; ++i)
            TempPrefix::WriteFile(cache + "/cut/seg" + std::to_string(i) + ".f4v", segments[i]);
        TempPrefix::WriteFile(cache + "/cut/seg1.f4v.cutoff", "150000");
        WriteResource("cut.json", "/cut/seg");
        // Segment 1: keyframes at 4 s (file position 100000) and 8 s (200000).
        TempPrefix::WriteFile(work + "/meta.xml",
                              "<meta><onMetaData><width>640</width><height>360</height><filesize>750000</filesize>"
                              "<duration>30</duration><keyframesequences>"
                              "<keyframes><times><value id=\"0\">0</value></times>"
                              "<filepositions><value>0</value></filepositions></keyframes>"
                              "<keyframes><times><value id=\"0\">0</value><value id=\"1\">0</value>"
                              "<value id=\"2\">4.0</value><value id=\"3\">8.0</value></times>"
                              "<filepositions><value>0</value><value>13</value><value>100000</value>"
                              "<value>200000</value></filepositions></keyframes>"
                              "</keyframesequences></onMetaData></meta>");
        // The Flash runtime's storage root, where the kernel publishes its port.
        flashRoot = kernel_run::FlashStorageRoot();
        ASSERT_FALSE(flashRoot.empty());
        ASSERT_TRUE(platform::MakeNativeDirs(flashRoot));
        kernel = Spawn({testing_support::BinDir() + "/VexaKernel"}, prefix.dir() + "/kernel.out");
        ASSERT_GT(kernel, 0);
    }

    void TearDown() override
    {
        if (kernel > 0) {
            kill(kernel, SIGTERM);
            EXPECT_EQ(0, Wait(kernel, std::chrono::seconds(20)));
        }
        unsetenv("VEXA_SITE_DOMAIN");
    }

    void WriteResource(const std::string& name, const std::string& linkBase)
    {
        std::string fs;
        for (int i = 0; i < 3; ++i)
            fs += std::string(i ? "," : "") + "{\"l\":\"" + linkBase + std::to_string(i) + ".f4v\",\"b\":" +
                  std::to_string(SegmentBytes[i]) + ",\"d\":10000}";
        TempPrefix::WriteFile(work + "/" + name,
                              "{\"tkl\":[{\"id\":1,\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"v1\",\"fs\":[" + fs + "]}]}]}");
    }

    // Starts a player; its files go to work/<name>/.
    pid_t Player(const std::string& name, const std::string& znb, int start, double seconds,
                 const std::string& stopAfter = "0", const std::string& seek = "")
    {
        const std::string out = work + "/" + name;
        platform::MakeNativeDirs(out);
        std::vector<std::string> arguments = {testing_support::BinDir() + "/VexaPlayer", "--znb", work + "/" + znb,
                                              "--meta", work + "/meta.xml", "--bid", "2", "--lid", "1", "--start",
                                              std::to_string(start), "--seconds", std::to_string(seconds),
                                              "--stop-after-bytes", stopAfter, "--out", out};
        if (!seek.empty()) {
            arguments.push_back("--seek");
            arguments.push_back(seek);
        }
        return Spawn(arguments, out + "/stdout");
    }
    std::string Output(const std::string& name) { return TempPrefix::ReadFile(work + "/" + name + "/stdout"); }
    std::string Received(const std::string& name, int segment)
    {
        const std::string path = work + "/" + name + "/segment-" + std::to_string(segment) + ".bin";
        return TempPrefix::Exists(path) ? TempPrefix::ReadFile(path) : std::string();
    }

    // Waits until the kernel has published its port (the player finds it there).
    bool WaitForPublication()
    {
        for (int i = 0; i < 500; ++i) {
            std::error_code error;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(flashRoot, error)) {
                if (entry.path().filename() == "VexaService.sol")
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The port in the site's shared object, -1 when there is none.
    int PublishedPort() const { return kernel_run::PublishedSessionPort(flashRoot); }

    void ExpectFullPlayback(const std::string& name)
    {
        // From the keyframe at 4 s of segment 1 (file position 100000 plus 30), then segment 2 whole.
        const std::string first = Received(name, 1);
        const std::string second = Received(name, 2);
        EXPECT_TRUE(first == segments[1].substr(100030)) << name << ": " << first.size() << " bytes of segment 1";
        EXPECT_TRUE(second == segments[2]) << name << ": " << second.size() << " bytes of segment 2";
        EXPECT_EQ(0u, Received(name, 0).size()) << name;
        EXPECT_THAT(Output(name), testing::HasSubstr("reply StartLoadOK")) << Output(name);
        EXPECT_THAT(Output(name), testing::HasSubstr("segment 1 fileLength 199970 bytes 199970")) << Output(name);
    }

    TempPrefix prefix;
    std::vector<std::string> segments;
    std::string work;
    std::string flashRoot;
    pid_t kernel = -1;
};

TEST_F(PlaybackRunTest, PlaysFromTheKeyframeThenTheFollowingSegments)
{
    ASSERT_TRUE(WaitForPublication());
    // A file of an earlier run is made afresh.
    TempPrefix::WriteFile(work + "/one/segment-1.bin", "bytes of an earlier run");
    pid_t player = Player("one", "znb.json", 15000, 4);
    ASSERT_GT(player, 0);
    EXPECT_EQ(0, Wait(player, std::chrono::seconds(60)));
    ExpectFullPlayback("one");
    const std::string log = TempPrefix::ReadFile(prefix.Native(GetDataDir() + "Kernel.log"));
    EXPECT_THAT(log, testing::HasSubstr("startLoad startTime=15000 realTime=14000"));
}

TEST_F(PlaybackRunTest, StopLoadAndASeekBackStartOver)
{
    ASSERT_TRUE(WaitForPublication());
    // Everything from 15 s arrives within the first second; then the player seeks back to 0.
    pid_t player = Player("seeker", "znb.json", 15000, 5, "0", "1500:0");
    ASSERT_GT(player, 0);
    EXPECT_EQ(0, Wait(player, std::chrono::seconds(60)));
    const std::string output = Output("seeker");
    EXPECT_THAT(output, testing::HasSubstr("reply StopLoadOK")) << output;
    EXPECT_TRUE(Received("seeker", 0) == segments[0]) << Received("seeker", 0).size() << " bytes of segment 0";
    // Segment 1 came twice: from the keyframe first, then whole after the seek.
    EXPECT_TRUE(Received("seeker", 1) == segments[1].substr(100030) + segments[1]) << Received("seeker", 1).size();
    const std::string log = TempPrefix::ReadFile(prefix.Native(GetDataDir() + "Kernel.log"));
    EXPECT_THAT(log, testing::HasSubstr("StopLoad"));
    EXPECT_THAT(log, testing::HasSubstr("startLoad startTime=0 realTime=0"));
}

TEST_F(PlaybackRunTest, SevenPlayersAtOnce)
{
    ASSERT_TRUE(WaitForPublication());
    std::vector<pid_t> players;
    for (int i = 0; i < 7; ++i)
        players.push_back(Player("p" + std::to_string(i), "znb.json", 15000, 5));
    for (pid_t player : players)
        EXPECT_EQ(0, Wait(player, std::chrono::seconds(60)));
    for (int i = 0; i < 7; ++i)
        ExpectFullPlayback("p" + std::to_string(i));
}

TEST_F(PlaybackRunTest, APlayerLeavingMidFrameAndAFailingEngineEndOnlyTheirOwnSessions)
{
    ASSERT_TRUE(WaitForPublication());
    pid_t leaver = Player("leaver", "znb.json", 15000, 5, "1000");
    pid_t broken = Player("broken", "broken.json", 15000, 5);
    pid_t cut = Player("cut", "cut.json", 15000, 5);
    pid_t good = Player("good", "znb.json", 15000, 5);
    EXPECT_EQ(0, Wait(leaver, std::chrono::seconds(60)));
    EXPECT_EQ(1, Wait(broken, std::chrono::seconds(60))) << "no media data arrived";
    const int cutExit = Wait(cut, std::chrono::seconds(60));
    EXPECT_EQ(0, Wait(good, std::chrono::seconds(60)));
    ExpectFullPlayback("good");
    // A failed fetch ends the session; the connection stays open without it, so these players
    // close it themselves at their end.
    EXPECT_THAT(Output("broken"), testing::HasSubstr("closed by player")) << Output("broken");
    EXPECT_EQ(0u, Received("broken", 1).size());
    // Failing mid-segment ends that session too, with less than the segment delivered.
    EXPECT_THAT(Output("cut"), testing::HasSubstr("closed by player")) << Output("cut");
    EXPECT_LT(Received("cut", 1).size(), segments[1].size() - 100030);
    EXPECT_EQ(0u, Received("cut", 2).size());
    EXPECT_EQ(Received("cut", 1).empty() ? 1 : 0, cutExit) << "non-zero exactly when no media data arrived";
    const std::string log = TempPrefix::ReadFile(prefix.Native(GetDataDir() + "Kernel.log"));
    size_t failedFetches = 0;
    for (size_t at = log.find("reason='service close, cannot load data from acc'"); at != std::string::npos;
         at = log.find("reason='service close, cannot load data from acc'", at + 1))
        ++failedFetches;
    EXPECT_EQ(2u, failedFetches) << log;

    // The kernel still serves after all of that.
    pid_t after = Player("after", "znb.json", 15000, 4);
    EXPECT_EQ(0, Wait(after, std::chrono::seconds(60)));
    ExpectFullPlayback("after");
}

TEST_F(PlaybackRunTest, QuitCommandWaitsUntilTheLastSessionHasEnded)
{
    ASSERT_TRUE(WaitForPublication());
    EXPECT_GT(PublishedPort(), 0);
    // The player stays far longer than the test needs; the test ends it.
    pid_t player = Player("holder", "znb.json", 15000, 600);
    ASSERT_GT(player, 0);
    const std::string log = prefix.Native(GetDataDir() + "Kernel.log");
    auto logged = [&log](const char* text) {
        for (int i = 0; i < 1000; ++i) {
            if (TempPrefix::ReadFile(log).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    ASSERT_TRUE(logged("[new session"));
    // While a player is served the quit command is ignored.
    for (int i = 0; i < 3; ++i) {
        kill(kernel, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int status = 0;
        ASSERT_EQ(0, waitpid(kernel, &status, WNOHANG)) << "the kernel quit with a session open";
    }
    kill(player, SIGKILL);
    Wait(player, std::chrono::seconds(20));
    ASSERT_TRUE(logged("[end session"));
    // Once the session has ended, the same command ends the kernel with exit code 0.
    int code = -1000;
    for (int i = 0; i < 100 && code == -1000; ++i) {
        kill(kernel, SIGUSR1);
        for (int j = 0; j < 10 && code == -1000; ++j) {
            int status = 0;
            if (waitpid(kernel, &status, WNOHANG) == kernel)
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_EQ(0, code);
    if (code != -1000)
        kernel = -1;
    EXPECT_EQ(0, PublishedPort()) << "the shared object announces port 0 after the end";
}

}  // namespace
