// Playback figures of VexaKernel with the engine stand-in, in a temporary prefix:
//   1. time from StartLoad to the first data byte (median of runs of VexaPlayer);
//   2. kernel CPU time per GiB delivered, beside a plain TCP relay of the same engine answers;
//   3. kernel CPU time per second while idle with one player connected that only sends heartbeats;
//   4. the kernel's peak resident memory with 1 and 7 players that read at real-time pace and
//      with 7 that stop reading, for segments of 2, 32 and 256 MiB (sparse files).
// Run from the build's bin folder: ./PlaybackBench [MiB per run, 1 to 2047, default 256] [--memory-only]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "appfolders/AppFolders.h"
#include "cmdline/CommandLine.h"
#include "kernel/acc/EngineExports.h"
#include "kernel/acc/PercentCoding.h"
#include "kernel/amf/SolFile.h"
#include "kernel/player/InvokeXml.h"
#include "kernel/player/ListenerPair.h"
#include "kernel/player/PlayerPackets.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "support/ChildProcess.h"

namespace {

std::string binDir;

// Runs a program to its end; what it printed.
std::string Run(const std::vector<std::string>& arguments)
{
    const std::string output = std::filesystem::temp_directory_path() / ("vexa-bench-" + std::to_string(getpid()));
    const pid_t pid = testing_support::SpawnProgram(arguments, output);
    if (pid > 0)
        testing_support::WaitProgram(pid, std::chrono::minutes(5));
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(output);
    return text.str();
}

// CPU time of a process in milliseconds: the sum over its threads of the scheduler's run time
// (nanoseconds, finer than the clock ticks of /proc/<pid>/stat).
double ProcessCpuMs(pid_t pid)
{
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        in >> ns;
        total += ns / 1e6;
    }
    return total;
}

double ThreadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0 +
           usage.ru_stime.tv_usec / 1000.0;
}

int Connect(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A plain relay: asks the engine for the file and copies the answer to a reading peer; returns
// the relay's CPU milliseconds.
double RelayCpuMs(int enginePort, const std::string& link, long long bytes)
{
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    std::thread reader([&] {
        std::vector<char> buffer(1 << 16);
        while (::recv(pair[1], buffer.data(), buffer.size(), 0) > 0) {
        }
    });
    double cpu = 0;
    std::thread relay([&] {
        const double before = ThreadCpuMs();
        int engine = Connect(enginePort);
        const std::string request = "GET /videos" + link + "?source=vexa&vid=v&state=1&start=0 HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(engine, request.data(), request.size(), MSG_NOSIGNAL);
        std::vector<char> buffer(16400);
        long long copied = 0;
        ssize_t n;
        while (copied < bytes && (n = ::recv(engine, buffer.data(), buffer.size(), 0)) > 0) {
            ::send(pair[0], buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL);
            copied += n;
        }
        ::close(engine);
        ::shutdown(pair[0], SHUT_WR);
        cpu = ThreadCpuMs() - before;
    });
    relay.join();
    reader.join();
    ::close(pair[0]);
    ::close(pair[1]);
    return cpu;
}

// The session port our kernel published in the prefix; 0 while none is.
int PublishedSessionPort(const std::string& flashRoot)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(flashRoot, error)) {
        SolFile sol;
        if (entry.path().filename() == "VexaService.sol" && sol.Load(platform::NativeToWin(entry.path().string())) &&
            sol.HasMember("ACC") && sol.Member("ACC").HasMember("port"))
            return sol.Member("ACC").Member("port").ToInt32();
    }
    return 0;
}

// The kernel under test and its prefix: stopped and removed on every way out.
struct BenchKernel {
    std::string prefix;
    pid_t pid = -1;
    ~BenchKernel()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            if (testing_support::WaitProgram(pid, std::chrono::seconds(20)) != 0)
                std::fprintf(stderr, "PlaybackBench: the kernel did not stop cleanly\n");
        }
        if (!prefix.empty())
            std::filesystem::remove_all(prefix);
    }
};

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

// A kilobyte figure of /proc/<pid>/status.
long long StatusKb(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::atoll(line.c_str() + field.size() + 1);
    }
    return -1;
}

void SendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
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
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (!reading) {
                int small = 64 * 1024;
                setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            }
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<uint16_t>(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(fd);
                return;
            }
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
            bool running = true;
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

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line("PlaybackBench", "[MiB]",
                              "Playback figures of VexaKernel with the engine stand-in, in a temporary prefix\n"
                              "under /tmp: time from StartLoad to the first data byte, kernel CPU time per GiB\n"
                              "beside a plain relay, kernel CPU time per second while idle with one player, and\n"
                              "the kernel's peak resident memory with 1 and 7 players reading at real-time pace\n"
                              "and 7 that stop reading, for 2, 32 and 256 MiB segments.\n"
                              "MiB is the size of the media file each run plays (1 to 2047, default 256).\n"
                              "Runs the VexaKernel and VexaPlayer of its own folder.");
    bool memoryOnly = false;
    line.Flag("memory-only", "only the resident-memory figures", &memoryOnly);
    line.Operands(0, 1);
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    long long mib = 256;
    if (!line.OperandList().empty()) {
        const std::string& text = line.OperandList()[0];
        // A segment file stays below 2 GiB: sizes are signed 32-bit.
        if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos ||
            (mib = std::atoll(text.c_str())) < 1 || mib > 2047)
            return line.UsageError("MiB must be a whole number from 1 to 2047, not \"" + text + "\"");
    }
    const long long fileBytes = mib * 1024 * 1024;
    binDir = std::filesystem::canonical("/proc/self/exe").parent_path();
    char prefixTemplate[] = "/tmp/vexa-bench-XXXXXX";
    if (mkdtemp(prefixTemplate) == nullptr) {
        std::perror("PlaybackBench: cannot make a prefix under /tmp");
        return 1;
    }
    BenchKernel kernelGuard;
    kernelGuard.prefix = prefixTemplate;
    const std::string prefix = prefixTemplate;
    setenv("VEXA_PREFIX", prefix.c_str(), 1);
    setenv("VEXA_SITE_DOMAIN", "site.test", 1);
    platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, "C:\\Vexa");
    for (const std::string& dir : {GetDataDir(), GetCacheDir() + "media"})
        platform::MakeNativeDirs(platform::WinToNative(dir));
    char appData[MAX_PATH];
    SHGetSpecialFolderPathA(nullptr, appData, CSIDL_APPDATA, FALSE);
    platform::MakeNativeDirs(platform::WinToNative(std::string(appData) + "\\Macromedia\\Flash Player\\#SharedObjects"));
    if (!memoryOnly) {
        std::ofstream media(platform::WinToNative(GetCacheDir() + "media\\big.f4v"), std::ios::binary);
        std::string block(1 << 20, 'm');
        for (long long i = 0; i < mib; ++i)
            media.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const std::string work = prefix + "/work";
    std::filesystem::create_directories(work);
    std::ofstream(work + "/znb.json") << "{\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"v\",\"fs\":[{\"l\":\"/media/big.f4v\",\"b\":"
                                      << fileBytes << ",\"d\":10000}]}]}]}";
    std::ofstream(work + "/meta.xml") << "";

    const pid_t kernel = testing_support::SpawnProgram({binDir + "/VexaKernel"}, "/dev/null");
    kernelGuard.pid = kernel;
    if (kernel <= 0) {
        std::fprintf(stderr, "PlaybackBench: cannot start %s/VexaKernel\n", binDir.c_str());
        return 1;
    }
    // Until the port is published (the players read it there).
    const std::string flashRoot = platform::WinToNative(std::string(appData) + "\\Macromedia\\Flash Player\\#SharedObjects");
    int sessionPort = 0;
    for (int i = 0; i < 500 && sessionPort == 0; ++i) {
        sessionPort = PublishedSessionPort(flashRoot);
        if (sessionPort == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (sessionPort == 0) {
        std::fprintf(stderr, "PlaybackBench: the kernel published no session port within 10 s\n");
        return 1;
    }

    if (memoryOnly) {
        MemoryFigures(kernel, sessionPort, platform::WinToNative(GetCacheDir() + "media"));
        return 0;
    }

    auto player = [&](const std::string& stopAfter, const std::string& out) {
        std::filesystem::create_directories(out);
        return Run({binDir + "/VexaPlayer", "--znb", work + "/znb.json", "--meta", work + "/meta.xml", "--bid", "2",
                    "--lid", "1", "--start", "0", "--seconds", "60", "--stop-after-bytes", stopAfter, "--out", out});
    };

    // 1. StartLoad to first byte.
    std::vector<double> firsts;
    for (int i = 0; i < 9; ++i) {
        const std::string output = player("1", work + "/first" + std::to_string(i));
        const size_t at = output.find("first data after ");
        if (at != std::string::npos)
            firsts.push_back(std::atof(output.c_str() + at + 17));
        std::filesystem::remove_all(work + "/first" + std::to_string(i));
    }
    std::sort(firsts.begin(), firsts.end());
    if (!firsts.empty())
        std::printf("StartLoad to first data byte: median %.2f ms over %zu runs (aim <= 50 ms)\n",
                    firsts[firsts.size() / 2], firsts.size());

    // 2. CPU per GiB beside a plain relay. The engine runs inside the kernel's process, so its
    // share (what the process spends while the relay fetches the same bytes) is taken out.
    const int runs = static_cast<int>(std::max<long long>(1, 1024 / mib));
    const double playbackBefore = ProcessCpuMs(kernel);
    for (int i = 0; i < runs; ++i) {
        player(std::to_string(fileBytes), work + "/bulk");
        std::filesystem::remove_all(work + "/bulk");
    }
    const double playbackMs = ProcessCpuMs(kernel) - playbackBefore;
    int enginePort = DefaultEnginePort;
    ReadEnginePort(enginePort);
    double relayMs = 0;
    const double engineBefore = ProcessCpuMs(kernel);
    for (int i = 0; i < runs; ++i)
        relayMs += RelayCpuMs(enginePort, "/media/big.f4v", fileBytes);
    const double engineMs = ProcessCpuMs(kernel) - engineBefore;
    const double kernelMs = playbackMs - engineMs;
    const double gib = static_cast<double>(fileBytes) * runs / (1024.0 * 1024 * 1024);
    std::printf("kernel CPU per GiB delivered: %.1f ms (engine's share %.1f ms taken out); plain relay: %.1f ms; "
                "ratio %.2f (aim <= 2)\n",
                kernelMs / gib, engineMs / gib, relayMs / gib, relayMs > 0 ? kernelMs / relayMs : 0.0);

    // 3. Idle with one player that only sends heartbeats, on our kernel's published port.
    int idle = Connect(sessionPort);
    if (idle < 0) {
        std::fprintf(stderr, "PlaybackBench: cannot connect to the kernel's session port %d\n", sessionPort);
        return 1;
    }
    const double idleBefore = ProcessCpuMs(kernel);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        const std::string beat = Command("Heartbeat", "0");
        ::send(idle, beat.data(), beat.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("kernel CPU while idle with one player: %.3f ms per second (aim <= 1 ms)\n",
                (ProcessCpuMs(kernel) - idleBefore) / seconds);
    ::close(idle);

    MemoryFigures(kernel, sessionPort, platform::WinToNative(GetCacheDir() + "media"));
    return 0;
}
