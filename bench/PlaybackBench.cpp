// Playback figures of VexaKernel with the engine stand-in, in a temporary prefix:
//   1. per case (segments of 2, 8 and 256 MiB; 1 and 7 players reading as fast as they can):
//      kernel CPU per GiB delivered beside socat relaying the same bytes from the same engine
//      (and beside a copy loop of this program), page faults per GiB, time from StartLoad to
//      the first media byte (median and max), and the kernel's peak resident memory;
//   2. kernel CPU per second while idle with one silent, one ready and one paused player;
//   3. the kernel's peak resident memory with 1 and 7 players that read at real-time pace and
//      with 7 that stop reading, for segments of 2, 32 and 256 MiB (sparse files).
// The engine runs inside the kernel's process; its threads are left out of the kernel's figures.
// Run from the build's bin folder: ./PlaybackBench [MiB per case, 1 to 65536, default 512] [--memory-only]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchKernel.h"
#include "appfolders/AppFolders.h"
#include "cmdline/CommandLine.h"
#include "engine/EngineHttpServer.h"
#include "kernel/acc/EngineExports.h"
#include "kernel/acc/PercentCoding.h"
#include "kernel/player/InvokeXml.h"
#include "kernel/player/ListenerPair.h"
#include "kernel/player/PlayerPackets.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "support/ChildProcess.h"
#include "support/LoopbackClient.h"
#include "support/ProcFigures.h"
#include "support/StopOnSignal.h"
#include "tests/kernel/KernelRunSupport.h"

extern char** environ;

using testing_support::ConnectLoopback;
using testing_support::ProcessCpuMs;
using testing_support::SendAll;
using testing_support::StatusKb;

namespace {

constexpr long long MiB = 1024 * 1024;
constexpr double GiB = 1024.0 * 1024 * 1024;
// A real player's heartbeat cadence.
constexpr int HeartbeatEveryMs = 300;
constexpr int SegmentDurationMs = 10000;

std::string binDir;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// What the kernel process spends, its engine's threads left out: CPU milliseconds (the
// scheduler's run time in nanoseconds, finer than clock ticks) and page faults.
struct Usage {
    double cpuMs = 0;
    long long faults = 0;
};

Usage KernelUsage(pid_t pid)
{
    Usage usage;
    for (const testing_support::ThreadFigures& thread : testing_support::ThreadsOf(pid)) {
        if (thread.name == engine::EngineThreadName)
            continue;
        usage.faults += thread.faults;
        usage.cpuMs += thread.cpuMs;
    }
    return usage;
}

double CpuMsOf(const rusage& spent)
{
    return spent.ru_utime.tv_sec * 1000.0 + spent.ru_utime.tv_usec / 1000.0 + spent.ru_stime.tv_sec * 1000.0 +
           spent.ru_stime.tv_usec / 1000.0;
}

double ThreadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return CpuMsOf(usage);
}

// A listening socket on 127.0.0.1 at a port the system picks; -1 when none can be made.
int Listen(int& port)
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::close(listener);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return listener;
}

// Both ends of a fresh loopback TCP connection.
bool TcpPair(int& near, int& far)
{
    int port = 0;
    int listener = Listen(port);
    if (listener < 0)
        return false;
    near = ConnectLoopback(port);
    far = near >= 0 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ::close(listener);
    return near >= 0 && far >= 0;
}

// socat relaying between fd (as its descriptor 3) and the TCP target; -1 when it cannot be run.
pid_t StartSocat(int fd, const std::string& target)
{
    char* argv[] = {const_cast<char*>("socat"), const_cast<char*>("FD:3"), const_cast<char*>(target.c_str()),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = testing_support::StopChildOnSignal([&] {
        pid_t started = -1;
        return posix_spawnp(&started, "socat", &actions, nullptr, argv, environ) == 0 ? started : -1;
    });
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string EngineRequest(const std::string& link)
{
    return "GET /videos" + link + "?source=vexa&vid=v&state=1&start=0 HTTP/1.1\r\nHost: x\r\n\r\n";
}

// Reads an engine answer of the given body length to its end.
void ReadAnswer(int fd, long long body)
{
    std::vector<char> buffer(1 << 18);
    long long got = 0;
    ssize_t n;
    while (got < body + 64 && (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0)
        got += n;
}

// The reference relay: one socat per stream between a loopback connection of this program and
// the engine, each relaying an answer of the given length. Their CPU milliseconds and page
// faults; a negative CPU figure when socat cannot be run.
Usage SocatRelay(int enginePort, const std::string& link, long long bytes, int streams)
{
    Usage usage;
    std::vector<pid_t> relays;
    std::vector<int> clients;
    for (int i = 0; i < streams; ++i) {
        int near = -1, far = -1;
        if (!TcpPair(near, far))
            break;
        const pid_t pid = StartSocat(far, "TCP:127.0.0.1:" + std::to_string(enginePort));
        ::close(far);
        if (pid < 0) {
            ::close(near);
            usage.cpuMs = -1;
            break;
        }
        relays.push_back(pid);
        clients.push_back(near);
    }
    std::vector<std::thread> readers;
    for (int fd : clients) {
        readers.emplace_back([fd, link, bytes] {
            const std::string request = EngineRequest(link);
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            ReadAnswer(fd, bytes);
            ::close(fd);
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    for (pid_t pid : relays) {
        int status = 0;
        rusage spent{};
        if (wait4(pid, &status, 0, &spent) == pid && usage.cpuMs >= 0) {
            usage.cpuMs += CpuMsOf(spent);
            usage.faults += spent.ru_minflt + spent.ru_majflt;
        }
        testing_support::ForgetChild(pid);
    }
    return usage;
}

// The copy loop of this program: per stream a thread that asks the engine for the answer and
// copies it in blocks of the kernel's read size to a loopback connection; their CPU milliseconds.
double CopyLoopRelayMs(int enginePort, const std::string& link, long long bytes, int streams)
{
    std::vector<std::thread> threads;
    std::vector<double> cpu(static_cast<size_t>(streams), 0);
    for (int i = 0; i < streams; ++i) {
        threads.emplace_back([&, i] {
            int near = -1, far = -1;
            if (!TcpPair(near, far))
                return;
            std::thread reader([near, bytes] { ReadAnswer(near, bytes); });
            const double before = ThreadCpuMs();
            int engine = ConnectLoopback(enginePort);
            const std::string request = EngineRequest(link);
            ::send(engine, request.data(), request.size(), MSG_NOSIGNAL);
            std::vector<char> buffer(16400);
            ssize_t n;
            while ((n = ::recv(engine, buffer.data(), buffer.size(), 0)) > 0)
                ::send(far, buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL);
            ::close(engine);
            ::shutdown(far, SHUT_WR);
            cpu[static_cast<size_t>(i)] = ThreadCpuMs() - before;
            reader.join();
            ::close(near);
            ::close(far);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    double total = 0;
    for (double ms : cpu)
        total += ms;
    return total;
}

std::string Command(const std::string& name, const std::string& number)
{
    InvokeCommand command;
    command.name = name;
    command.arguments.push_back({"number", number});
    PacketBytes packet = BuildCommandPacket(BuildInvokeXml(command));
    return std::string(packet.data.get(), static_cast<size_t>(packet.length));
}

std::string StringCommand(const std::string& name, const std::vector<std::string>& arguments)
{
    InvokeCommand command;
    command.name = name;
    for (size_t i = 0; i < arguments.size(); ++i)
        command.arguments.push_back({i + 1 < arguments.size() ? "number" : "string", arguments[i]});
    PacketBytes packet = BuildCommandPacket(BuildInvokeXml(command));
    return std::string(packet.data.get(), static_cast<size_t>(packet.length));
}

// Players on threads of this program for one memory figure: each plays the video from 0 for the
// given time, reading everything as it comes (real-time pace: its heartbeats carry the time
// since it started), or never reading. Returns the media bytes all of them received.
long long RunPlayers(int port, const std::string& znb, int count, bool reading, double seconds)
{
    std::vector<std::thread> players;
    std::vector<long long> received(static_cast<size_t>(count), 0);
    for (int p = 0; p < count; ++p) {
        players.emplace_back([&, p] {
            int fd = ConnectLoopback(port, reading ? 0 : 64 * 1024);
            if (fd < 0)
                return;
            SendAll(fd, StringCommand("SetZNB", {PercentEncode(znb)}));
            SendAll(fd, StringCommand("SetMeta", {"2", "1", ""}));
            SendAll(fd, Command("StartLoad", "0"));
            const auto began = std::chrono::steady_clock::now();
            auto beat = began;
            std::vector<char> buffer(1 << 16);
            for (;;) {
                const auto now = std::chrono::steady_clock::now();
                const double elapsed = std::chrono::duration<double>(now - began).count();
                if (elapsed >= seconds)
                    break;
                if (now >= beat) {
                    SendAll(fd, Command("Heartbeat", std::to_string(static_cast<int>(elapsed * 1000))));
                    beat += std::chrono::milliseconds(300);
                }
                if (!reading) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
                pollfd wait{fd, POLLIN, 0};
                if (::poll(&wait, 1, 20) <= 0)
                    continue;
                ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                received[static_cast<size_t>(p)] += n;
            }
            ::close(fd);
        });
    }
    for (std::thread& player : players)
        player.join();
    long long total = 0;
    for (long long bytes : received)
        total += bytes;
    return total;
}

// 4. Peak resident memory per segment size and kind of players.
void MemoryFigures(pid_t kernel, int port, const std::string& cacheMedia)
{
    const double seconds = 6;
    const long long sizes[] = {2, 32, 256};
    std::printf("kernel peak resident memory (VmHWM, MiB; %lld MiB when idle), %.0f s per run, "
                "aim <= 64 MiB for 7 players:\n",
                StatusKb(kernel, "VmRSS") / 1024, seconds);
    std::printf("  %-10s %-22s %-22s %-22s\n", "segment", "1 real-time", "7 real-time", "7 not reading");
    for (long long mib : sizes) {
        // Four segments of ten seconds each, sparse on disk.
        std::string fs;
        for (int i = 0; i < 4; ++i) {
            const std::string path = cacheMedia + "/mem" + std::to_string(mib) + "-" + std::to_string(i) + ".f4v";
            std::ofstream(path, std::ios::binary).close();
            std::filesystem::resize_file(path, static_cast<uintmax_t>(mib) * 1024 * 1024);
            fs += std::string(i ? "," : "") + "{\"l\":\"/media/mem" + std::to_string(mib) + "-" + std::to_string(i) +
                  ".f4v\",\"b\":" + std::to_string(mib * 1024 * 1024) + ",\"d\":10000}";
        }
        const std::string znb = "{\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"v\",\"fs\":[" + fs + "]}]}]}";
        std::string cells[3];
        const struct {
            int count;
            bool reading;
        } runs[] = {{1, true}, {7, true}, {7, false}};
        for (int r = 0; r < 3; ++r) {
            // The sessions of the previous run end, then the peak starts again from here.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            std::ofstream("/proc/" + std::to_string(kernel) + "/clear_refs") << "5";
            long long sampled = 0;
            std::atomic<bool> running{true};
            std::thread sampler([&] {
                while (running) {
                    sampled = std::max(sampled, StatusKb(kernel, "VmRSS"));
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
            const long long bytes = RunPlayers(port, znb, runs[r].count, runs[r].reading, seconds);
            running = false;
            sampler.join();
            const long long peak = std::max(sampled, StatusKb(kernel, "VmHWM"));
            char cell[64];
            std::snprintf(cell, sizeof cell, "%.1f (%lld MiB read)", peak / 1024.0, bytes / (1024 * 1024));
            cells[r] = cell;
        }
        std::printf("  %-10s %-22s %-22s %-22s\n", (std::to_string(mib) + " MiB").c_str(), cells[0].c_str(),
                    cells[1].c_str(), cells[2].c_str());
        for (int i = 0; i < 4; ++i)
            std::filesystem::remove(cacheMedia + "/mem" + std::to_string(mib) + "-" + std::to_string(i) + ".f4v");
    }
}


// The machine's own cost of waking for a player's heartbeat: socat forwarding a message of a
// heartbeat's size at a player's cadence from one loopback connection to another, in CPU
// milliseconds per second; negative when socat cannot be run.
double SocatIdlePerSecond()
{
    int sinkPort = 0;
    int sinkListener = Listen(sinkPort);
    int near = -1, far = -1;
    if (sinkListener < 0 || !TcpPair(near, far)) {
        if (sinkListener >= 0)
            ::close(sinkListener);
        return -1;
    }
    const pid_t pid = StartSocat(far, "TCP:127.0.0.1:" + std::to_string(sinkPort));
    ::close(far);
    const int sink = pid > 0 ? ::accept4(sinkListener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ::close(sinkListener);
    double perSecond = -1;
    if (sink >= 0) {
        const std::string beat = Command("Heartbeat", "0");
        const double before = ProcessCpuMs(pid);
        const auto started = Clock::now();
        std::vector<char> buffer(4096);
        while (MsSince(started) < 4000) {
            SendAll(near, beat);
            std::this_thread::sleep_for(std::chrono::milliseconds(HeartbeatEveryMs));
            ::recv(sink, buffer.data(), buffer.size(), MSG_DONTWAIT);
        }
        perSecond = (ProcessCpuMs(pid) - before) / (MsSince(started) / 1000.0);
        ::close(sink);
    }
    ::close(near);
    if (pid > 0) {
        waitpid(pid, nullptr, 0);
        testing_support::ForgetChild(pid);
    }
    return perSecond;
}

uint32_t BigEndian32(const char* b)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(b);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

// Media of equal segments of ten seconds each under the engine's cache folder (sparse files),
// and its resource description.
struct Media {
    std::string znb;
    int segments = 0;
    long long segmentBytes = 0;
};

Media MakeMedia(const std::string& cacheMedia, long long segmentBytes, int segments)
{
    Media media;
    media.segments = segments;
    media.segmentBytes = segmentBytes;
    std::string fs;
    for (int i = 0; i < segments; ++i) {
        const std::string name = "s" + std::to_string(segmentBytes) + "-" + std::to_string(i) + ".f4v";
        const std::string path = cacheMedia + "/" + name;
        if (!std::filesystem::exists(path)) {
            std::ofstream(path, std::ios::binary).close();
            std::filesystem::resize_file(path, static_cast<uintmax_t>(segmentBytes));
        }
        fs += std::string(i ? "," : "") + "{\"l\":\"/media/" + name + "\",\"b\":" + std::to_string(segmentBytes) +
              ",\"d\":" + std::to_string(SegmentDurationMs) + "}";
    }
    media.znb = "{\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"v\",\"fs\":[" + fs + "]}]}]}";
    return media;
}

// One player on a thread of this program: chooses the stream, starts at 0 and reads the frames
// as fast as they come, sending a heartbeat with the given time at a player's cadence, until it
// holds the given media bytes or the time is up.
struct PlayerRun {
    double firstByteMs = -1;  // from sending StartLoad
    long long media = 0;
};

void Play(int port, const Media& media, int playerTime, long long until, double seconds, PlayerRun& run)
{
    int fd = ConnectLoopback(port);
    if (fd < 0)
        return;
    SendAll(fd, StringCommand("SetZNB", {PercentEncode(media.znb)}));
    SendAll(fd, StringCommand("SetMeta", {"2", "1", ""}));
    SendAll(fd, Command("StartLoad", "0"));
    const auto started = Clock::now();
    auto beat = started;
    std::vector<char> buffer(1 << 18);
    char head[10];
    size_t headBytes = 0;
    long long bodyLeft = 0;
    bool data = false;
    while (run.media < until && MsSince(started) < seconds * 1000) {
        if (Clock::now() >= beat) {
            SendAll(fd, Command("Heartbeat", std::to_string(playerTime)));
            beat += std::chrono::milliseconds(HeartbeatEveryMs);
        }
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 20) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n;) {
            if (bodyLeft > 0) {
                const long long take = std::min<long long>(bodyLeft, n - i);
                if (data) {
                    if (run.firstByteMs < 0)
                        run.firstByteMs = MsSince(started);
                    run.media += take;
                }
                bodyLeft -= take;
                i += take;
                continue;
            }
            head[headBytes++] = buffer[static_cast<size_t>(i++)];
            if (headBytes == 5 && head[0] == 0) {
                data = false;
                bodyLeft = BigEndian32(head + 1);
                headBytes = 0;
            } else if (headBytes == 10) {
                data = true;
                bodyLeft = static_cast<long long>(BigEndian32(head + 1)) - 5;
                headBytes = 0;
            }
        }
    }
    ::close(fd);
}

// Players started together; what each saw.
std::vector<PlayerRun> PlayTogether(int port, const Media& media, int count, int playerTime, long long until,
                                    double seconds)
{
    std::vector<PlayerRun> runs(static_cast<size_t>(count));
    std::vector<std::thread> players;
    for (int p = 0; p < count; ++p)
        players.emplace_back([&, p] { Play(port, media, playerTime, until, seconds, runs[static_cast<size_t>(p)]); });
    for (std::thread& player : players)
        player.join();
    // The sessions end on the kernel's next passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return runs;
}

void ResetPeak(pid_t kernel) { std::ofstream("/proc/" + std::to_string(kernel) + "/clear_refs") << "5"; }

// 1. One case: CPU and faults per GiB beside the relays, first byte, peak memory.
void DeliveryCase(pid_t kernel, int port, int enginePort, const std::string& cacheMedia, long long segmentMiB,
                  int players, long long caseBytes)
{
    const long long segmentBytes = segmentMiB * MiB;
    const int segments = static_cast<int>(std::max<long long>(1, caseBytes / players / segmentBytes));
    const Media media = MakeMedia(cacheMedia, segmentBytes, segments);
    const long long perPlayer = segmentBytes * segments;

    // First bytes: players that stop at their first media byte; the time stays at 0.
    std::vector<double> firsts;
    for (int round = 0; round < (players == 1 ? 9 : 3); ++round) {
        for (const PlayerRun& run : PlayTogether(port, media, players, 0, 1, 10))
            firsts.push_back(run.firstByteMs);
    }
    std::sort(firsts.begin(), firsts.end());

    // Bulk: players whose time is the end of the video, so pacing never holds delivery back.
    ResetPeak(kernel);
    const Usage before = KernelUsage(kernel);
    const auto started = Clock::now();
    long long delivered = 0;
    for (const PlayerRun& run : PlayTogether(port, media, players, segments * SegmentDurationMs, perPlayer, 120))
        delivered += run.media;
    const double seconds = MsSince(started) / 1000.0;
    const Usage after = KernelUsage(kernel);
    const long long peakKb = StatusKb(kernel, "VmHWM");
    const double gib = delivered / GiB;

    // The relays move the same bytes in as many streams, from one file of a player's share.
    const std::string relayName = "relay" + std::to_string(perPlayer) + ".f4v";
    if (!std::filesystem::exists(cacheMedia + "/" + relayName)) {
        std::ofstream(cacheMedia + "/" + relayName, std::ios::binary).close();
        std::filesystem::resize_file(cacheMedia + "/" + relayName, static_cast<uintmax_t>(perPlayer));
    }
    const Usage socat = SocatRelay(enginePort, "/media/" + relayName, perPlayer, players);
    const double loopMs = CopyLoopRelayMs(enginePort, "/media/" + relayName, perPlayer, players);
    const double relayGib = static_cast<double>(perPlayer) * players / GiB;
    std::filesystem::remove(cacheMedia + "/" + relayName);

    const double kernelPerGib = gib > 0 ? (after.cpuMs - before.cpuMs) / gib : 0;
    const double socatPerGib = socat.cpuMs >= 0 ? socat.cpuMs / relayGib : -1;
    char socatCell[32] = "no socat";
    if (socatPerGib > 0)
        std::snprintf(socatCell, sizeof socatCell, "%.0f (%.2fx)", socatPerGib, kernelPerGib / socatPerGib);
    std::printf("  %4lld MiB x%-3d %2d  %7.0f %-14s %6.0f (%.2fx) %8.0f %6.0f  %6.1f %6.1f  %6.1f  %6.0f\n",
                segmentMiB, segments, players, kernelPerGib, socatCell, loopMs / relayGib,
                loopMs > 0 ? kernelPerGib / (loopMs / relayGib) : 0.0,
                gib > 0 ? (after.faults - before.faults) / gib : 0.0,
                socatPerGib > 0 ? socat.faults / relayGib : 0.0, firsts.empty() ? -1.0 : firsts[firsts.size() / 2],
                firsts.empty() ? -1.0 : firsts.back(), peakKb / 1024.0, gib > 0 ? delivered / MiB / seconds : 0.0);
    std::fflush(stdout);
    for (int i = 0; i < segments; ++i)
        std::filesystem::remove(cacheMedia + "/s" + std::to_string(segmentBytes) + "-" + std::to_string(i) + ".f4v");
}

// 2. Idle: kernel CPU per second over a few seconds with one player of each kind.
double IdleCpuPerSecond(pid_t kernel, int port, const std::string& kind, const Media& media)
{
    int fd = ConnectLoopback(port);
    if (fd < 0)
        return -1;
    std::atomic<bool> reading{true};
    // Whatever the kernel sends is read at once, as a player does.
    std::thread reader([&] {
        std::vector<char> buffer(1 << 18);
        while (reading) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 50) > 0 && ::recv(fd, buffer.data(), buffer.size(), 0) <= 0)
                break;
        }
    });
    const bool beating = kind != "silent";
    if (kind == "silent") {
        SendAll(fd, Command("Heartbeat", "0"));  // its session; then it says nothing
    } else {
        SendAll(fd, StringCommand("SetZNB", {PercentEncode(media.znb)}));
        SendAll(fd, StringCommand("SetMeta", {"2", "1", ""}));
        if (kind == "paused")
            SendAll(fd, Command("StartLoad", "0"));
    }
    auto beat = Clock::now();
    auto pause = [&](int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (beating && Clock::now() >= beat) {
                SendAll(fd, Command("Heartbeat", "0"));
                beat += std::chrono::milliseconds(HeartbeatEveryMs);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    // A paused player has what it may get and the prefetches are done; a silent one is measured
    // within the 5 s the kernel waits for it.
    pause(kind == "paused" ? 2000 : 300);
    const Usage before = KernelUsage(kernel);
    const auto started = Clock::now();
    pause(4000);
    const double perSecond = (KernelUsage(kernel).cpuMs - before.cpuMs) / (MsSince(started) / 1000.0);
    reading = false;
    reader.join();
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return perSecond;
}

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line("PlaybackBench", "[MiB]",
                              "Playback figures of VexaKernel with the engine stand-in, in a temporary prefix\n"
                              "under $TMPDIR (or /tmp): per case (segments of 2, 8 and 256 MiB; 1 and 7 players) kernel CPU\n"
                              "and page faults per GiB beside socat relaying the same bytes, the first media\n"
                              "byte and peak resident memory; idle CPU with a silent, a ready and a paused\n"
                              "player; and the kernel's peak resident memory with 1 and 7 players reading at\n"
                              "real-time pace and 7 that stop reading, for 2, 32 and 256 MiB segments.\n"
                              "MiB is what each delivery case moves (1 to 65536, default 512; sparse files).\n"
                              "Runs the VexaKernel of its own folder; socat must be installed. SIGINT, SIGTERM\n"
                              "and SIGHUP stop the kernel and socat and remove the prefix before it exits.");
    bool memoryOnly = false;
    line.Flag("memory-only", "only the resident-memory figures", &memoryOnly);
    line.Operands(0, 1);
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    long long mib = 512;
    if (!line.OperandList().empty()) {
        const std::string& text = line.OperandList()[0];
        if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
            (mib = std::atoll(text.c_str())) < 1 || mib > 65536)
            return line.UsageError("MiB must be a whole number from 1 to 65536, not \"" + text + "\"");
    }
    binDir = std::filesystem::canonical("/proc/self/exe").parent_path();
    testing_support::StopOnSignal("PlaybackBench");
    const std::string temporary = testing_support::TemporaryFolder();
    std::string prefixTemplate = temporary + "/vexa-bench-XXXXXX";
    if (mkdtemp(&prefixTemplate[0]) == nullptr) {
        std::fprintf(stderr, "PlaybackBench: cannot make a prefix under %s: %s\n", temporary.c_str(),
                     std::strerror(errno));
        return 1;
    }
    bench_support::BenchKernel kernelGuard("PlaybackBench");
    kernelGuard.prefix = prefixTemplate;
    testing_support::RemoveFolderOnSignal(prefixTemplate);
    const std::string prefix = prefixTemplate;
    setenv("VEXA_PREFIX", prefix.c_str(), 1);
    setenv("VEXA_SITE_DOMAIN", "site.test", 1);
    platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, "C:\\Vexa");
    for (const std::string& dir : {GetDataDir(), GetCacheDir() + "media"})
        platform::MakeNativeDirs(platform::WinToNative(dir));
    const std::string flashRoot = kernel_run::FlashStorageRoot();
    platform::MakeNativeDirs(flashRoot);
    const std::string cacheMedia = platform::WinToNative(GetCacheDir() + "media");

    const pid_t kernel = testing_support::StopChildOnSignal(
        [] { return testing_support::SpawnProgram({binDir + "/VexaKernel"}, "/dev/null"); });
    kernelGuard.pid = kernel;
    if (kernel <= 0) {
        std::fprintf(stderr, "PlaybackBench: cannot start %s/VexaKernel\n", binDir.c_str());
        return 1;
    }
    // Until the port is published (the players read it there).
    const int port = kernel_run::AwaitSessionPort(flashRoot);
    if (port == 0) {
        std::fprintf(stderr, "PlaybackBench: the kernel published no session port within 10 s\n");
        return 1;
    }
    double loadAverage[3] = {0, 0, 0};
    getloadavg(loadAverage, 3);
    std::printf("kernel %d serving in %s; load average at start: %.2f %.2f %.2f\n", static_cast<int>(kernel),
                prefix.c_str(), loadAverage[0], loadAverage[1], loadAverage[2]);
    std::fflush(stdout);

    if (!memoryOnly) {
        int enginePort = DefaultEnginePort;
        ReadEnginePort(enginePort);
        std::printf("delivery, %lld MiB per case; kernel CPU per GiB (ms) beside socat and a copy loop (aim: at "
                    "most 1x socat),\npage faults per GiB, StartLoad to first media byte (ms; aim with 7 players: "
                    "median <= 30, max <= 50), peak resident MiB, MiB/s:\n",
                    mib);
        std::printf("  %-13s %-3s %8s %-14s %-15s %15s  %13s  %6s  %6s\n", "segments", "pl", "kernel", "socat",
                    "copy loop", "faults k / socat", "first med/max", "VmHWM", "MiB/s");
        for (long long segmentMiB : {2LL, 8LL, 256LL}) {
            for (int players : {1, 7})
                DeliveryCase(kernel, port, enginePort, cacheMedia, segmentMiB, players, mib * MiB);
        }

        const Media idleMedia = MakeMedia(cacheMedia, 2 * MiB, 6);
        std::printf("kernel CPU while idle, ms per second (aim <= 1 each):");
        for (const char* kind : {"silent", "ready", "paused"})
            std::printf(" %s %.3f;", kind, IdleCpuPerSecond(kernel, port, kind, idleMedia));
        std::printf(" socat forwarding a heartbeat every %d ms: %.3f\n", HeartbeatEveryMs, SocatIdlePerSecond());
        std::fflush(stdout);
    }

    MemoryFigures(kernel, port, cacheMedia);
    return 0;
}
