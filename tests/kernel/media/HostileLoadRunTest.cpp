// VexaKernel as a real process with the engine stand-in, under hostile and heavy local load: a
// flood of idle and junk connections, huge frames, a player that stops reading a large (sparse)
// segment, refused choices and seeks, a link planted in the cache folder. The kernel's memory is
// read from /proc while it works.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "appfolders/AppFolders.h"
#include "kernel/acc/PercentCoding.h"
#include "kernel/player/InvokeXml.h"
#include "kernel/player/PlayerPackets.h"
#include "kernel/player/CommandLog.h"
#include "kernel/player/RefusalLog.h"
#include "kernel/player/SessionManager.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "support/ChildProcess.h"
#include "support/LoopbackClient.h"
#include "support/ProcFigures.h"
#include "support/TempPrefix.h"
#include "tests/kernel/KernelRunSupport.h"

using testing_support::StatusKb;
using testing_support::TempPrefix;

namespace {

constexpr long long MiB = 1024 * 1024;

// Under AddressSanitizer freed memory is held in quarantine and never given back, and under
// ThreadSanitizer every byte has its shadow, so resident memory says nothing about the kernel's own
// bounds there (nor its slowed time about delays).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool ResidentMemoryIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool ResidentMemoryIsMeaningful = false;
#else
constexpr bool ResidentMemoryIsMeaningful = true;
#endif
#else
constexpr bool ResidentMemoryIsMeaningful = true;
#endif
// There a 1 MiB description takes the kernel thread about half a second, so a heartbeat sent
// behind one waits that long for reasons of the build, not of the kernel.
constexpr bool DelaysAreMeaningful = ResidentMemoryIsMeaningful;

// How late this process's own short sleeps wake while it runs: a machine so busy that a thread
// waits a tenth of a second for a core delays the kernel and the players alike, so the delays
// measured meanwhile say nothing about the kernel.
class StallWatch {
public:
    StallWatch()
        : thread_([this] {
              while (!stop_) {
                  const auto before = std::chrono::steady_clock::now();
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  const double late =
                      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count() - 5;
                  if (late > worstMs_)
                      worstMs_ = late;
              }
          })
    {
    }
    ~StallWatch() { Stop(); }
    // The longest stall seen; stops watching.
    double Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return worstMs_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> worstMs_{0};
    std::thread thread_;
};
constexpr double kLargestStallMs = 100;

uint32_t BigEndian32(const std::string& bytes, size_t at)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

std::string CommandPacket(const std::string& name, const std::vector<InvokeArgument>& arguments)
{
    InvokeCommand command;
    command.name = name;
    command.arguments = arguments;
    PacketBytes packet = BuildCommandPacket(BuildInvokeXml(command));
    return std::string(packet.data.get(), static_cast<size_t>(packet.length));
}

// Whether the process holds a listening TCP socket on 127.0.0.1:port.
bool ListensOn(pid_t pid, int port)
{
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);
    std::vector<std::string> inodes;
    char local[16];
    std::snprintf(local, sizeof local, ":%04X", port);
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (state == "0A" && address.size() > 5 && address.substr(address.size() - 5) == local)
            inodes.push_back("socket:[" + inode + "]");
    }
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (std::find(inodes.begin(), inodes.end(), target) != inodes.end())
            return true;
    }
    return false;
}

// The exit code once the process has ended within ms, or -1000 while it runs (it is left running).
int ExitWithin(pid_t pid, int ms)
{
    for (int waited = 0;; waited += 10) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        if (waited >= ms)
            return -1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Gives up after 2 s, connecting or sending: the flood may fill the kernel's backlog.
int ConnectTo(int port) { return testing_support::ConnectLoopback(port, 0, 2); }

// A player speaking the frames itself, so a test decides when (and whether) it reads.
class RawPlayer {
public:
    // A receive buffer keeps the window the kernel sees small.
    explicit RawPlayer(int port, int receiveBuffer = 0, int sendTimeoutSeconds = 0)
        : fd_(testing_support::ConnectLoopback(port, receiveBuffer, sendTimeoutSeconds))
    {
    }
    int fd() const { return fd_; }
    // Whether the kernel has closed the connection, seen within ms.
    bool ClosedWithin(int ms)
    {
        pollfd wait{fd_, POLLIN, 0};
        if (::poll(&wait, 1, ms) <= 0)
            return false;
        char byte;
        return ::recv(fd_, &byte, 1, MSG_PEEK) == 0;
    }
    ~RawPlayer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }

    bool Send(const std::string& bytes) { return testing_support::SendAll(fd_, bytes); }
    void Command(const std::string& name, const std::vector<InvokeArgument>& arguments = {})
    {
        Send(CommandPacket(name, arguments));
    }
    void Beat(int time) { Command("Heartbeat", {{"number", std::to_string(time)}}); }
    void Start(const std::string& znb, int bid, const std::string& meta, int time)
    {
        Command("SetZNB", {{"string", PercentEncode(znb)}});
        Command("SetMeta", {{"number", std::to_string(bid)}, {"number", "1"}, {"string", PercentEncode(meta)}});
        Command("StartLoad", {{"number", std::to_string(time)}});
    }

    // Reads for about ms milliseconds (sending a heartbeat every beatMs unless silent); false once
    // the kernel has closed the connection.
    bool Read(int ms, int time = 0, bool silent = false)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (!silent && (beatsMs.empty() || SinceConnectMs() >= beatsMs.back() + beatMs)) {
                beatsMs.push_back(SinceConnectMs());
                Beat(time);
            }
            pollfd wait{fd_, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            char buffer[65536];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            input_.append(buffer, static_cast<size_t>(n));
            Parse();
        }
        return true;
    }

    // Reads until the kernel's command of that name has arrived (at most maxMs); false when it
    // has not.
    bool ReadUntil(const std::string& name, int maxMs)
    {
        for (int waited = 0; waited < maxMs; waited += 100) {
            if (std::find(commands.begin(), commands.end(), name) != commands.end())
                return true;
            if (!Read(100))
                break;
        }
        return std::find(commands.begin(), commands.end(), name) != commands.end();
    }

    double SinceConnectMs() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - connected_).count();
    }
    // When each arrived, in ms after the connection, of the kernel's commands of that name.
    std::vector<double> Arrivals(const std::string& name) const
    {
        std::vector<double> at;
        for (size_t i = 0; i < commands.size(); ++i) {
            if (commands[i] == name)
                at.push_back(commandMs[i]);
        }
        return at;
    }

    int beatMs = 300;
    std::vector<double> beatsMs;        // when Read sent its heartbeats, in ms after the connection
    std::vector<std::string> commands;  // names of the kernel's commands, in order
    std::vector<double> commandMs;      // when each arrived, in ms after the connection
    long long mediaBytes = 0;
    std::string firstMedia;  // the first bytes of media received since the last Clear
    void Clear()
    {
        commands.clear();
        mediaBytes = 0;
        firstMedia.clear();
    }

private:
    void Parse()
    {
        size_t pos = 0;
        while (pos + 5 <= input_.size()) {
            const uint32_t length = BigEndian32(input_, pos + 1);
            if (input_.size() < pos + 5 + length)
                break;
            if (input_[pos] == 0) {
                InvokeCommand command;
                if (ParseInvokeXml(input_.substr(pos + 9, length - 4), command)) {
                    commands.push_back(command.name);
                    commandMs.push_back(SinceConnectMs());
                }
            } else if (length >= 5) {
                mediaBytes += length - 5;
                if (firstMedia.size() < 16)
                    firstMedia += input_.substr(pos + 10, std::min<size_t>(16, length - 5));
            }
            pos += 5 + length;
        }
        input_.erase(0, pos);
    }

    int fd_ = -1;
    std::chrono::steady_clock::time_point connected_ = std::chrono::steady_clock::now();
    std::string input_;
};

class HostileLoadRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VEXA_SITE_DOMAIN", "site.test", 1);
        ASSERT_TRUE(kernel_run::InstallKernelRoot());
        cache = prefix.Native(GetCacheDir());
        work = prefix.dir() + "/work";
        ASSERT_TRUE(platform::MakeNativeDirs(work));
        flashRoot = kernel_run::FlashStorageRoot();
        ASSERT_FALSE(flashRoot.empty());
        ASSERT_TRUE(platform::MakeNativeDirs(flashRoot));
    }

    void TearDown() override
    {
        if (kernel > 0) {
            kill(kernel, SIGTERM);
            EXPECT_EQ(0, testing_support::WaitProgram(kernel, std::chrono::seconds(20)));
        }
        unsetenv("VEXA_SITE_DOMAIN");
    }

    // Starts the kernel and waits for its published port.
    void StartKernel()
    {
        kernel = testing_support::SpawnProgram({testing_support::BinDir() + "/VexaKernel"}, prefix.dir() + "/kernel.out");
        ASSERT_GT(kernel, 0);
        port = kernel_run::AwaitSessionPort(flashRoot);
        ASSERT_GT(port, 0);
    }

    // A video of one track (lid 1) with one stream (bid) whose segments are at <link>N.f4v.
    static std::string Znb(const std::string& link, const std::vector<long long>& bytes, int duration, int bid = 2)
    {
        std::string fs;
        for (size_t i = 0; i < bytes.size(); ++i)
            fs += std::string(i ? "," : "") + "{\"l\":\"" + link + std::to_string(i) + ".f4v\",\"b\":" +
                  std::to_string(bytes[i]) + ",\"d\":" + std::to_string(duration) + "}";
        return "{\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":" + std::to_string(bid) + ",\"vid\":\"v\",\"fs\":[" + fs + "]}]}]}";
    }
    // Segment files of the given sizes, filled with the letter (sparse, all zeros, when fill is 0).
    void Segments(const std::string& folder, const std::vector<long long>& bytes, char fill)
    {
        ASSERT_TRUE(platform::MakeNativeDirs(cache + "/" + folder));
        for (size_t i = 0; i < bytes.size(); ++i) {
            const std::string path = cache + "/" + folder + "/" + std::to_string(i) + ".f4v";
            if (fill == 0) {
                std::ofstream(path, std::ios::binary).close();
                std::filesystem::resize_file(path, static_cast<uintmax_t>(bytes[i]));
            } else {
                TempPrefix::WriteFile(path, std::string(static_cast<size_t>(bytes[i]), fill));
            }
        }
    }

    pid_t Player(const std::string& name, const std::string& znb, double seconds, double rate = 1)
    {
        const std::string out = work + "/" + name;
        platform::MakeNativeDirs(out);
        TempPrefix::WriteFile(out + "/znb.json", znb);
        TempPrefix::WriteFile(out + "/meta.xml", "");
        return testing_support::SpawnProgram(
            {testing_support::BinDir() + "/VexaPlayer", "--port", std::to_string(port), "--znb", out + "/znb.json",
             "--meta", out + "/meta.xml", "--bid", "2", "--lid", "1", "--start", "0", "--seconds",
             std::to_string(seconds), "--rate", std::to_string(rate), "--out", out},
            out + "/stdout");
    }
    std::string Output(const std::string& name) { return TempPrefix::ReadFile(work + "/" + name + "/stdout"); }
    long long Received(const std::string& name, int segment)
    {
        const std::string path = work + "/" + name + "/segment-" + std::to_string(segment) + ".bin";
        return TempPrefix::Exists(path) ? static_cast<long long>(std::filesystem::file_size(path)) : 0;
    }
    std::string Log() { return TempPrefix::ReadFile(prefix.Native(GetDataDir() + "Kernel.log")); }
    static size_t Count(const std::string& text, const std::string& piece)
    {
        size_t count = 0;
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++count;
        return count;
    }

    TempPrefix prefix;
    std::string cache;
    std::string work;
    std::string flashRoot;
    pid_t kernel = -1;
    int port = 0;
};

TEST_F(HostileLoadRunTest, AFloodOfIdleAndJunkConnectionsLeavesPlayersServed)
{
    // Six segments of ten seconds: at six times real speed the keeper's later segments are
    // fetched while the flood goes on.
    const std::vector<long long> sizes(6, 300000);
    Segments("media", sizes, 'm');
    StartKernel();
    const bool policyPortIsOurs = ListensOn(kernel, 843);
    pid_t keeper = Player("keeper", Znb("/media/", sizes, 10000), 8, 6);
    ASSERT_GT(keeper, 0);
    // The keeper holds its session before the flood begins (a slow start would otherwise make it
    // one more connection past the cap, closed at once).
    for (int i = 0; i < 1500 && Count(Log(), "[new session") < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(Count(Log(), "[new session"), 1u) << Log();

    // Far more connections than the kernel has socket slots: silent ones, to both ports, and
    // junk that looks like HTTP.
    std::vector<int> flood;
    for (int i = 0; i < 200; ++i) {
        const int target = (i % 2 == 0 && policyPortIsOurs) ? 843 : port;
        int fd = ConnectTo(target);
        if (fd < 0)
            continue;
        if (i % 4 == 1) {
            const std::string junk = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
            ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        }
        flood.push_back(fd);
    }

    // Silent session-port connections hold the free sessions until their time runs out (the
    // rest were closed at once); then a new player and a policy request are served in the middle
    // of the flood.
    for (int i = 0; i < 500 && Count(Log(), "[new session") - Count(Log(), "[end session") > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pid_t late = Player("late", Znb("/media/", sizes, 10000), 3);
    ASSERT_GT(late, 0);
    int asking = ConnectTo(policyPortIsOurs ? 843 : port);
    ASSERT_GE(asking, 0);
    const std::string request("<policy-file-request/>\0", 23);
    ::send(asking, request.data(), 10, MSG_NOSIGNAL);  // in two pieces
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::send(asking, request.data() + 10, 13, MSG_NOSIGNAL);
    timeval limit{5, 0};
    setsockopt(asking, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char answer[512];
    const ssize_t got = ::recv(asking, answer, sizeof answer, 0);
    ASSERT_GT(got, 21);
    EXPECT_EQ("<cross-domain-policy>", std::string(answer, 21));
    ::close(asking);

    EXPECT_EQ(0, testing_support::WaitProgram(late, std::chrono::seconds(60)));
    EXPECT_EQ(0, testing_support::WaitProgram(keeper, std::chrono::seconds(60)));
    for (int fd : flood)
        ::close(fd);

    EXPECT_NE(std::string::npos, Output("late").find("reply StartLoadOK")) << Output("late");
    EXPECT_EQ(300000, Received("late", 0)) << Output("late");
    EXPECT_NE(std::string::npos, Output("keeper").find("closed by player")) << Output("keeper");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(300000, Received("keeper", i)) << "segment " << i << "\n" << Output("keeper");
    const std::string log = Log();
    EXPECT_EQ(std::string::npos, log.find("no socket left")) << log;
    EXPECT_EQ(std::string::npos, Output("keeper").find("closed by kernel")) << "only the flood's sessions ended";
    // The refusals wrote a bounded number of lines (the whole test fits in two windows).
    EXPECT_LE(Count(log, "closing connection") + Count(log, "achieve to max session count"),
              static_cast<size_t>(2 * RefusalLog::LinesPerWindow))
        << log;
    EXPECT_GT(Count(log, "closing connection") + Count(log, "achieve to max session count"), 0u);
    std::printf("kernel during the flood: VmHWM %lld kB\n", StatusKb(kernel, "VmHWM"));
}

TEST_F(HostileLoadRunTest, ASilentConnectionHearsTheKernelAndStaysOpenAfterItsSessionEnds)
{
    StartKernel();
    RawPlayer silent(port);
    ASSERT_TRUE(silent.connected());
    ASSERT_TRUE(silent.Read(6500, 0, true)) << "the connection stays open";
    std::vector<double> beats;
    for (size_t i = 0; i < silent.commands.size(); ++i) {
        if (silent.commands[i] == "Heartbeat")
            beats.push_back(silent.commandMs[i]);
    }
    ASSERT_GE(beats.size(), 5u) << Log();
    EXPECT_LE(beats.size(), 10u);
    EXPECT_GE(beats.front(), 450);
    EXPECT_LE(beats.front(), 1500);
    for (size_t i = 1; i < beats.size(); ++i) {
        EXPECT_GE(beats[i] - beats[i - 1], 450) << i;
        EXPECT_LE(beats[i] - beats[i - 1], 1500) << i;
    }
    EXPECT_LE(beats.back(), 5500) << "no heartbeat after the session ended";
    const std::string log = Log();
    EXPECT_EQ(1u, Count(log, "reason='service close, heartbeat timeout'")) << log;
    // Its bytes are dropped now, and nothing closes it while the kernel has slots to spare.
    silent.Command("StopLoad");
    ASSERT_TRUE(silent.Read(1500, 0, true));
    EXPECT_EQ(0, std::count(silent.commands.begin(), silent.commands.end(), "StopLoadOK"));
    std::printf("kernel heartbeats at ms:");
    for (double at : beats)
        std::printf(" %.0f", at);
    std::printf("\n");
}

TEST_F(HostileLoadRunTest, AnEighthConnectionIsClosedAtOnceAndQuitWaitsForSilentPlayers)
{
    StartKernel();
    // Seven players that have spoken, then fell silent: their places are not given away.
    std::vector<std::unique_ptr<RawPlayer>> players;
    for (int i = 0; i < SessionManager::MaxSessions; ++i) {
        players.emplace_back(new RawPlayer(port));
        ASSERT_TRUE(players.back()->connected());
        players.back()->Beat(0);
    }
    for (int i = 0; i < 250 && Count(Log(), "player heartbeat") < static_cast<size_t>(SessionManager::MaxSessions); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // longer than a mute connection keeps its place
    RawPlayer eighth(port);
    ASSERT_TRUE(eighth.connected());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(eighth.ClosedWithin(1000));
    std::printf("eighth connection closed after %.1f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
    EXPECT_NE(std::string::npos, Log().find("achieve to max session count"));

    // The players are connected but have said nothing: a quit request is refused, and said so.
    kill(kernel, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(-1000, ExitWithin(kernel, 0)) << "still running";
    EXPECT_NE(std::string::npos, Log().find("quit request refused: 7 players are connected")) << Log();
    // Once they are gone and their sessions ended, the same request ends the kernel.
    players.clear();
    for (int i = 0; i < 250 && Count(Log(), "[end session") < static_cast<size_t>(SessionManager::MaxSessions); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int code = -1000;
    for (int i = 0; i < 50 && code == -1000; ++i) {
        kill(kernel, SIGUSR1);
        code = ExitWithin(kernel, 200);
    }
    EXPECT_EQ(0, code);
    kernel = -1;
}

// The command packet of the name whose last argument is grown (by letters, which the percent
// coding keeps as they are) until the packet's body length is exactly bodyBytes.
std::string PacketOfBodyLength(const std::string& name, std::vector<InvokeArgument> arguments,
                               const std::function<std::string(size_t)>& lastArgument, size_t bodyBytes)
{
    arguments.push_back({"string", PercentEncode(lastArgument(0))});
    const size_t bare = CommandPacket(name, arguments).size() - 5;
    if (bare > bodyBytes)
        return std::string();
    arguments.back().value = PercentEncode(lastArgument(bodyBytes - bare));
    return CommandPacket(name, arguments);
}

// Two definitions (bid 2 and 3) of one track, each of count ten-second segments served from
// /media/0.f4v to 2.f4v (30000 bytes each); pad letters in a member no reader looks at.
std::string LongVideo(int count, size_t pad)
{
    std::string fs;
    for (int i = 0; i < count; ++i)
        fs += std::string(i ? "," : "") + "{\"l\":\"/media/" + std::to_string(i % 3) + ".f4v\",\"b\":30000,\"d\":10000}";
    return "{\"pad\":\"" + std::string(pad, 'p') + "\",\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"v\",\"fs\":[" + fs +
           "]},{\"bid\":3,\"vid\":\"w\",\"fs\":[" + fs + "]}]}]}";
}

// Metadata with ten keyframes in each of count segments, and pad letters in an element no reader
// looks at.
std::string LongMeta(int count, size_t pad)
{
    std::string keyframes;
    for (int i = 0; i < count; ++i) {
        std::string times = "<value id=\"0\">0</value>";
        std::string positions = "<value>0</value>";
        for (int k = 1; k <= 10; ++k) {
            times += "<value id=\"" + std::to_string(k) + "\">" + std::to_string(k - 1) + "</value>";
            positions += "<value>" + std::to_string(k == 1 ? 13 : (k - 1) * 2900) + "</value>";
        }
        keyframes += "<keyframes><times>" + times + "</times><filepositions>" + positions + "</filepositions></keyframes>";
    }
    return "<meta><onMetaData><width>640</width><height>360</height><filesize>30000</filesize><duration>" +
           std::to_string(count * 10) + "</duration><pad>" + std::string(pad, 'p') + "</pad><keyframesequences>" +
           keyframes + "</keyframesequences></onMetaData></meta>";
}

TEST_F(HostileLoadRunTest, TheLargestLegalDescriptionAndMetadataNeverCostAPlayerItsSessionOrItsAnswers)
{
    Segments("media", {30000, 30000, 30000}, 'm');
    StartKernel();
    // The largest packets a player may send: a description and two definitions' metadata.
    const size_t largest = 1024 * 1024;
    const std::string znb = PacketOfBodyLength("SetZNB", {}, [](size_t pad) { return LongVideo(6000, pad); }, largest);
    const auto meta = [&](int bid) {
        return PacketOfBodyLength("SetMeta", {{"number", std::to_string(bid)}, {"number", "1"}},
                                  [](size_t pad) { return LongMeta(1000, pad); }, largest);
    };
    ASSERT_EQ(largest + 5, znb.size());
    ASSERT_EQ(largest + 5, meta(2).size());

    // Two players at once, one beating every 2 s, one every 300 ms: each sends the description and
    // metadata, starts, switches definition after 3 s and starts again, and plays on past the
    // silence limit.
    struct Run {
        int beatMs;
        std::vector<double> okDelays;  // ms from sending StartLoad to its StartLoadOK
        std::vector<double> beats, kernelBeats;
        long long media = 0;
        bool open = false;
    };
    Run runs[2];
    runs[0].beatMs = 2000;
    runs[1].beatMs = 300;
    StallWatch watch;
    std::vector<std::thread> threads;
    for (Run& run : runs) {
        threads.emplace_back([&] {
            RawPlayer player(port);
            player.beatMs = run.beatMs;
            ASSERT_TRUE(player.connected());
            for (int bid : {2, 3}) {
                ASSERT_TRUE(player.Read(1));  // a heartbeat when one is due
                if (bid == 2)
                    player.Send(znb);
                player.Send(meta(bid));
                player.Command("StartLoad", {{"number", "0"}});
                const double sent = player.SinceConnectMs();
                const size_t before = player.Arrivals("StartLoadOK").size();
                while (player.Arrivals("StartLoadOK").size() == before && player.SinceConnectMs() < sent + 10000 &&
                       player.Read(20)) {
                }
                const std::vector<double> oks = player.Arrivals("StartLoadOK");
                run.okDelays.push_back(oks.size() > before ? oks.back() - sent : -1);
                player.Read(bid == 2 ? 3000 - static_cast<int>(player.SinceConnectMs()) : 0);
            }
            run.open = player.Read(8000 - static_cast<int>(player.SinceConnectMs()));
            run.beats = player.beatsMs;
            run.kernelBeats = player.Arrivals("Heartbeat");
            run.media = player.mediaBytes;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const double stallMs = watch.Stop();
    const bool judged = DelaysAreMeaningful && stallMs < kLargestStallMs;
    if (DelaysAreMeaningful && !judged)
        std::printf("the machine held this process up to %.0f ms: the delays are shown, not judged\n", stallMs);

    const std::string log = Log();
    EXPECT_EQ(std::string::npos, log.find("heartbeat timeout")) << log;
    EXPECT_EQ(std::string::npos, log.find("reason='service close")) << log;
    EXPECT_EQ(std::string::npos, log.find("error on parsing")) << log;
    EXPECT_EQ(4u, Count(log, "] SetMeta audioTrack=1")) << "each choice was taken, the switch included";
    for (const Run& run : runs) {
        SCOPED_TRACE("a player beating every " + std::to_string(run.beatMs) + " ms");
        EXPECT_TRUE(run.open);
        EXPECT_GT(run.media, 0);
        ASSERT_EQ(2u, run.okDelays.size());
        for (double delay : run.okDelays) {
            EXPECT_GE(delay, 0) << "StartLoadOK came";
            if (judged) {
                EXPECT_LT(delay, 1000);
            }
        }
        // The kernel's heartbeat goes out only after 500 ms in which it read none from the player,
        // and a heartbeat is read as it arrives unless the kernel holds it up: none may come when
        // the player beat 50 to 450 ms before (it is silent itself only while its large sends wait).
        for (double at : run.kernelBeats) {
            for (double beat : run.beats) {
                if (judged) {
                    EXPECT_FALSE(beat > at - 450 && beat <= at - 50)
                        << "a kernel heartbeat at " << at << " ms, the player's at " << beat << " ms";
                }
            }
        }
        std::printf("player beating every %d ms: StartLoadOK after %.0f and %.0f ms, %zu kernel heartbeats, %lld "
                    "media bytes\n",
                    run.beatMs, run.okDelays[0], run.okDelays[1], run.kernelBeats.size(), run.media);
    }
    if (judged) {
        EXPECT_TRUE(runs[1].kernelBeats.empty()) << "a player beating every 300 ms hears nothing";
    }
}

TEST_F(HostileLoadRunTest, MuteConnectionsCyclingAtTheSessionPortLetPlayersAndPolicyRequestsIn)
{
    Segments("media", {30000, 30000, 30000}, 'm');
    StartKernel();
    // Ten connections that never send a byte, each reopened every 4.5 s, spread over that time.
    std::atomic<bool> stop{false};
    std::thread cyclers([&] { testing_support::CycleMuteConnections(port, 10, 4500, stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));  // every place has been taken

    // Policy requests on the session port, 150 ms apart, beside fresh players one after another.
    std::atomic<int> asked{0}, answered{0};
    std::thread asking([&] {
        for (int i = 0; i < 24; ++i) {
            ++asked;
            if (testing_support::AskPolicy(port, 5))
                ++answered;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    });
    const std::string znb = Znb("/media/", {30000, 30000, 30000}, 10000);
    int started = 0;
    for (int i = 0; i < 4; ++i) {
        RawPlayer fresh(port);
        ASSERT_TRUE(fresh.connected());
        fresh.Start(znb, 2, "", 0);
        if (fresh.ReadUntil("StartLoadOK", 2000) && fresh.Read(300) && fresh.mediaBytes > 0)
            ++started;
    }
    asking.join();
    stop.store(true);
    cyclers.join();
    const std::string log = Log();
    std::printf("beside ten mute connections cycling: %d of 4 fresh players played, %d of %d policy requests on the "
                "session port answered\n",
                started, answered.load(), asked.load());
    EXPECT_EQ(4, started) << log;
    EXPECT_EQ(asked.load(), answered.load());
    EXPECT_NE(std::string::npos, log.find("reason='service close, no byte from the player while the sessions were full'"));
}

TEST_F(HostileLoadRunTest, LargeDescriptionsStayWithinTheirBudgetAndLeavePolicyAnswersPrompt)
{
    StartKernel();
    const bool policyPortIsOurs = ListensOn(kernel, 843);
    const long long start = StatusKb(kernel, "VmRSS");
    const std::string segments = [] {
        std::string fs;
        for (int i = 0; i < 20000; ++i)
            fs += std::string(i ? "," : "") + "{\"l\":\"/a\",\"b\":1,\"d\":1}";
        return fs;
    }();
    // A 300 KB vid and 20000 segments: 6 GB when every segment held its copy.
    const std::string longVid = "{\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"" + std::string(300000, 'v') +
                                "\",\"fs\":[" + segments + "]}]}]}";
    std::string empties;
    for (int i = 0; i < 300000; ++i)
        empties += i ? ",{}" : "{}";
    const std::string tooMany = "{\"tkl\":[{\"vs\":[" + empties + "]}]}";
    {
        RawPlayer player(port);
        ASSERT_TRUE(player.connected());
        player.Command("SetZNB", {{"string", longVid}});
        player.Command("StopLoad");
        ASSERT_TRUE(player.ReadUntil("StopLoadOK", 20000));
        player.Command("SetZNB", {{"string", tooMany}});
        player.Command("StopLoad");
        player.Clear();
        ASSERT_TRUE(player.ReadUntil("StopLoadOK", 20000));
    }
    const std::string log = Log();
    // The long vid was taken, the other refused with its reason.
    EXPECT_EQ(2u, Count(log, "] SetZNB")) << log;
    EXPECT_EQ(1u, Count(log, "error on parsing znb")) << log;
    EXPECT_NE(std::string::npos, log.find("error on parsing znb: its model would take more than 32 MiB")) << log;
    const long long peak = StatusKb(kernel, "VmHWM");
    std::printf("kernel VmRSS at start %lld kB, VmHWM after both descriptions %lld kB\n", start, peak);
    if (ResidentMemoryIsMeaningful) {
        EXPECT_LT(peak - start, 256 * 1024);
    }

    // Five connections send large descriptions over and over; policy answers stay prompt.
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    const double cpuBefore = testing_support::ProcessCpuMs(kernel);
    for (int i = 0; i < 5; ++i) {
        senders.emplace_back([&, i] {
            RawPlayer hostile(port, 0, 1);
            const std::string packet = CommandPacket("SetZNB", {{"string", i % 2 ? longVid : tooMany}});
            while (!stop.load() && hostile.Send(packet)) {
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> answers;
    const std::string request("<policy-file-request/>\0", 23);
    for (int i = 0; i < 30; ++i) {
        // Through the session port each question is a session of its own: the last one's ends on a
        // pass after its close, which a loaded machine may delay past the next question.
        for (int wait = 0; !policyPortIsOurs && wait < 250 &&
                           Count(Log(), "[new session") - Count(Log(), "[end session") >=
                               static_cast<size_t>(SessionManager::MaxSessions);
             ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int asking = ConnectTo(policyPortIsOurs ? 843 : port);
        ASSERT_GE(asking, 0);
        const auto asked = std::chrono::steady_clock::now();
        ::send(asking, request.data(), request.size(), MSG_NOSIGNAL);
        timeval limit{10, 0};
        setsockopt(asking, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char answer[512];
        const ssize_t got = ::recv(asking, answer, sizeof answer, 0);
        answers.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
        ::close(asking);
        EXPECT_GT(got, 21);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop.store(true);
    for (std::thread& sender : senders)
        sender.join();
    std::sort(answers.begin(), answers.end());
    std::printf("policy answers beside five description floods: median %.1f ms, max %.1f ms; kernel CPU %.0f ms "
                "over %.1f s\n",
                answers[answers.size() / 2], answers.back(), testing_support::ProcessCpuMs(kernel) - cpuBefore,
                30 * 0.1 + 0.3);
    // The figure to keep is the bench's; this only catches a stall of the old kind (seconds), where
    // time means anything (not under a sanitizer).
    if (ResidentMemoryIsMeaningful) {
        EXPECT_LT(answers.back(), 1000);
    }
}

TEST_F(HostileLoadRunTest, ANonReadingPlayerFloodingCommandsLeavesMemoryBoundedWhileAnotherPlays)
{
    const std::vector<long long> sizes(4, 300000);
    Segments("media", sizes, 'm');
    StartKernel();
    const long long start = StatusKb(kernel, "VmRSS");
    pid_t keeper = Player("keeper", Znb("/media/", sizes, 10000), 6, 8);
    ASSERT_GT(keeper, 0);
    const double cpuBefore = testing_support::ProcessCpuMs(kernel);
    // Commands whose replies it never reads, as fast as the kernel takes them.
    RawPlayer flooder(port, 4096, 1);
    ASSERT_TRUE(flooder.connected());
    std::string batch;
    for (int i = 0; i < 1000; ++i)
        batch += CommandPacket("StopLoad", {});
    long long peak = 0;
    long long sent = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (flooder.Send(batch))
            sent += static_cast<long long>(batch.size());
        peak = std::max(peak, StatusKb(kernel, "VmRSS"));
    }
    const double cpu = testing_support::ProcessCpuMs(kernel) - cpuBefore;
    EXPECT_EQ(0, testing_support::WaitProgram(keeper, std::chrono::seconds(60)));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(300000, Received("keeper", i)) << "segment " << i << "\n" << Output("keeper");
    std::printf("non-reading flood: %lld bytes of commands taken in 5 s; kernel VmRSS at start %lld kB, peak %lld kB, "
                "VmHWM %lld kB, CPU %.0f ms\n",
                sent, start, peak, StatusKb(kernel, "VmHWM"), cpu);
    if (ResidentMemoryIsMeaningful) {
        EXPECT_LT(peak - start, 16 * 1024);
    }
}

TEST_F(HostileLoadRunTest, AHeartbeatFloodLeavesTheLogBounded)
{
    StartKernel();
    const double cpuBefore = testing_support::ProcessCpuMs(kernel);
    RawPlayer flooder(port, 0, 1);
    ASSERT_TRUE(flooder.connected());
    std::string batch;
    for (int i = 0; i < 1000; ++i)
        batch += CommandPacket("Heartbeat", {{"number", std::to_string(i)}});
    long long sent = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        if (flooder.Send(batch))
            sent += 1000;
    }
    const double cpu = testing_support::ProcessCpuMs(kernel) - cpuBefore;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string log = Log();
    std::printf("heartbeat flood: %lld heartbeats sent in 3 s, Kernel.log %zu bytes, kernel CPU %.0f ms, VmHWM %lld kB\n",
                sent, log.size(), cpu, StatusKb(kernel, "VmHWM"));
    // One window's lines each 5 s, plus the count of what was left out.
    EXPECT_LE(Count(log, "player heartbeat"), static_cast<size_t>(2 * CommandLog::LinesPerWindow));
    EXPECT_GT(sent, 2 * CommandLog::LinesPerWindow);
    EXPECT_LT(log.size(), 64u * 1024);
}

TEST_F(HostileLoadRunTest, HugeFramesAreRefusedBesideAPlayingSession)
{
    const std::vector<long long> sizes(4, 300000);
    Segments("media", sizes, 'm');
    StartKernel();
    pid_t keeper = Player("keeper", Znb("/media/", sizes, 10000), 5, 8);
    ASSERT_GT(keeper, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long long before = StatusKb(kernel, "VmHWM");

    // A 16 MiB command as a first packet, and as a later packet of a session.
    const std::string text = "<invoke name=\"SetZNB\" returntype=\"xml\"><arguments><string>" +
                             std::string(16 * MiB, 'x') + "</string></arguments></invoke>";
    const std::string huge = std::string(1, '\0') + std::string("\x01\x00\x00\x50", 4) + std::string(4, '\0') + text;
    for (bool first : {true, false}) {
        RawPlayer hostile(port);
        ASSERT_TRUE(hostile.connected());
        if (!first) {
            hostile.Command("StopLoad");
            ASSERT_TRUE(hostile.Read(300));
            ASSERT_EQ(std::vector<std::string>{"StopLoadOK"}, hostile.commands);
        }
        hostile.Send(huge);  // may stop early: the kernel closes the connection at the head
        EXPECT_FALSE(hostile.Read(3000)) << "the kernel closed the connection";
    }
    // A command within the size cap but made of tens of thousands of elements: no command, no
    // DOM built for it.
    {
        RawPlayer hostile(port);
        ASSERT_TRUE(hostile.connected());
        std::string elements;
        for (int i = 0; i < 100000; ++i)
            elements += "<a/>";
        const std::string body = "<invoke name=\"StopLoad\" returntype=\"xml\"><arguments>" + elements + "</arguments></invoke>";
        PacketBytes packet = BuildCommandPacket(body);
        hostile.Send(std::string(packet.data.get(), static_cast<size_t>(packet.length)));
        hostile.Command("StopLoad");
        ASSERT_TRUE(hostile.Read(500));
        EXPECT_EQ(std::vector<std::string>{"StopLoadOK"}, hostile.commands);  // only the second one ran
    }
    EXPECT_EQ(0, testing_support::WaitProgram(keeper, std::chrono::seconds(60)));
    EXPECT_NE(std::string::npos, Output("keeper").find("closed by player")) << Output("keeper");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(300000, Received("keeper", i)) << "segment " << i;
    const std::string log = Log();
    EXPECT_EQ(std::string::npos, log.find("heartbeat timeout")) << log;
    EXPECT_NE(std::string::npos, log.find("is out of range")) << log;
    // Nothing near the frame's size was ever held (a 16 MiB frame used to cost over a GB).
    const long long after = StatusKb(kernel, "VmHWM");
    std::printf("kernel VmHWM before the frames %lld kB, after %lld kB\n", before, after);
    if (ResidentMemoryIsMeaningful) {
        EXPECT_LT(after - before, 16 * 1024);
    }
}

TEST_F(HostileLoadRunTest, TheMemoryOfALargeDescriptionGoesBackWhenItsSessionEnds)
{
    if (!ResidentMemoryIsMeaningful)
        GTEST_SKIP() << "resident memory is the sanitizer's here";
    StartKernel();
    const long long start = StatusKb(kernel, "VmRSS");
    // Just under the packet cap: tens of thousands of segments.
    std::string fs;
    while (fs.size() < 1000 * 1000)
        fs += std::string(fs.empty() ? "" : ",") + "{\"l\":\"/a\",\"b\":1,\"d\":1}";
    const std::string znb = "{\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"v\",\"fs\":[" + fs + "]}]}]}";
    {
        RawPlayer player(port);
        ASSERT_TRUE(player.connected());
        player.Command("SetZNB", {{"string", znb}});
        player.Command("StopLoad");
        ASSERT_TRUE(player.ReadUntil("StopLoadOK", 20000));
        std::printf("kernel VmRSS %lld kB at start, %lld kB holding the description (peak %lld kB)\n", start,
                    StatusKb(kernel, "VmRSS"), StatusKb(kernel, "VmHWM"));
    }
    for (int i = 0; i < 250 && Log().find("[end session") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(std::string::npos, Log().find("[end session"));
    // The session is freed right after its end is logged.
    long long after = StatusKb(kernel, "VmRSS");
    for (int i = 0; i < 100 && after - start >= 8 * 1024; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = StatusKb(kernel, "VmRSS");
    }
    std::printf("kernel VmRSS after the session ended: %lld kB\n", after);
    EXPECT_LT(after - start, 8 * 1024);
}

TEST_F(HostileLoadRunTest, APlayerThatStopsReadingHoldsTheKernelToABoundedBacklog)
{
    // One segment of 1.5 GB, sparse on disk.
    const std::vector<long long> sizes{1536 * MiB};
    Segments("big", sizes, 0);
    StartKernel();
    const long long start = StatusKb(kernel, "VmRSS");
    RawPlayer stalled(port, 64 * 1024);
    ASSERT_TRUE(stalled.connected());
    stalled.Start(Znb("/big/", sizes, 60000), 2, "", 0);
    long long peak = 0;
    for (int i = 0; i < 16; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        stalled.Beat(0);
        peak = std::max(peak, StatusKb(kernel, "VmRSS"));
    }
    std::printf("kernel VmRSS at start %lld kB, peak while the player does not read %lld kB\n", start, peak);
    // The backlog is a few MiB; without back-pressure the whole segment would be held.
    if (ResidentMemoryIsMeaningful) {
        EXPECT_LT(peak - start, 32 * 1024);
    }

    // Reading again, the player gets the media flowing.
    ASSERT_TRUE(stalled.Read(2000));
    EXPECT_EQ("StartLoadOK", stalled.commands.empty() ? "" : stalled.commands.front());
    EXPECT_GT(stalled.mediaBytes, 16 * MiB);
    EXPECT_EQ(std::string(16, '\0'), stalled.firstMedia);
    const std::string log = Log();
    EXPECT_EQ(std::string::npos, log.find("cannot load data")) << log;
    if (ResidentMemoryIsMeaningful) {
        EXPECT_LT(StatusKb(kernel, "VmHWM") - start, 32 * 1024);
    }
}

TEST_F(HostileLoadRunTest, RefusedChoicesAndSeeksSendNothingFalse)
{
    // Stream 2 is large and sparse (zeros); stream 3 small and made of 'w'.
    Segments("v", {1536 * MiB}, 0);
    Segments("w", {100000, 100000}, 'w');
    StartKernel();
    const std::string v = "{\"bid\":2,\"vid\":\"v\",\"fs\":[{\"l\":\"/v/0.f4v\",\"b\":1610612736,\"d\":60000}]}";
    const std::string w = "{\"bid\":3,\"vid\":\"w\",\"fs\":[{\"l\":\"/w/0.f4v\",\"b\":100000,\"d\":10000},"
                          "{\"l\":\"/w/1.f4v\",\"b\":100000,\"d\":10000}]}";
    const std::string znb = "{\"tkl\":[{\"lid\":1,\"vs\":[" + v + "," + w + "]}]}";

    RawPlayer player(port, 64 * 1024);
    ASSERT_TRUE(player.connected());
    // A seek past the end of the video is never confirmed.
    player.Command("SetZNB", {{"string", PercentEncode(znb)}});
    player.Command("SetMeta", {{"number", "3"}, {"number", "1"}, {"string", ""}});
    player.Command("StartLoad", {{"number", "20000"}});
    ASSERT_TRUE(player.Read(1000));
    EXPECT_EQ(0, std::count(player.commands.begin(), player.commands.end(), "StartLoadOK"));
    EXPECT_EQ(0, player.mediaBytes);
    player.Clear();

    // Stream 2 plays; the player reads little of it.
    player.Command("SetMeta", {{"number", "2"}, {"number", "1"}, {"string", ""}});
    player.Command("StartLoad", {{"number", "0"}});
    ASSERT_TRUE(player.Read(300));
    EXPECT_EQ(1, std::count(player.commands.begin(), player.commands.end(), "StartLoadOK"));
    // Stream 3 with metadata that cannot be read: stream 2 must stop, not go on as stream 3.
    player.Command("SetMeta", {{"number", "3"}, {"number", "1"}, {"string", PercentEncode("<not xml")}});
    ASSERT_TRUE(player.Read(2000));  // drains what was already on its way
    player.Clear();
    ASSERT_TRUE(player.Read(1000));
    EXPECT_EQ(0, player.mediaBytes) << "bytes of the old stream after the refused choice";

    // The next StartLoad plays stream 3.
    player.Command("StartLoad", {{"number", "0"}});
    ASSERT_TRUE(player.Read(1000));
    EXPECT_EQ(1, std::count(player.commands.begin(), player.commands.end(), "StartLoadOK"));
    EXPECT_EQ(std::string(16, 'w'), player.firstMedia);
    EXPECT_EQ(200000, player.mediaBytes);
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("startTime=20000 is outside the video")) << log;
    EXPECT_NE(std::string::npos, log.find("error on parsing meta")) << log;
}

TEST_F(HostileLoadRunTest, ALinkPlantedInTheCacheFolderIsNotFollowed)
{
    TempPrefix::WriteFile(prefix.dir() + "/outside/secret.f4v", std::string(300000, 's'));
    ASSERT_TRUE(platform::MakeNativeDirs(cache + "/media"));
    ASSERT_EQ(0, ::symlink((prefix.dir() + "/outside/secret.f4v").c_str(), (cache + "/media/0.f4v").c_str()));
    StartKernel();
    pid_t player = Player("linked", Znb("/media/", {300000}, 10000), 3);
    ASSERT_GT(player, 0);
    // The player exits 1 when no media data arrived.
    EXPECT_EQ(1, testing_support::WaitProgram(player, std::chrono::seconds(60)));
    // Its session ended; the connection stays open until the player leaves.
    EXPECT_NE(std::string::npos, Output("linked").find("closed by player")) << Output("linked");
    EXPECT_EQ(0, Received("linked", 0));
    EXPECT_NE(std::string::npos, Log().find("reason='service close, cannot load data from acc'"));
}

}  // namespace
