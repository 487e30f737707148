// VexaKernel under floods that no player makes, in a temporary prefix ($TMPDIR or /tmp) with the engine
// stand-in: policy answer times and counts while five connections send large resource descriptions
// over and over (beside none), and while mute connections cycle for the sessions; the kernel's
// memory and CPU while a connection floods commands and reads none of the replies; the growth of
// "Kernel.log" and the CPU under a heartbeat flood.
// Run from the build's bin folder: ./HostileLoadBench
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchKernel.h"
#include "appfolders/AppFolders.h"
#include "cmdline/CommandLine.h"
#include "kernel/player/InvokeXml.h"
#include "kernel/player/PlayerPackets.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "support/ChildProcess.h"
#include "support/LoopbackClient.h"
#include "support/ProcFigures.h"
#include "support/StopOnSignal.h"
#include "tests/kernel/KernelRunSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

std::string Packet(const std::string& name, const std::string& type, const std::string& value)
{
    InvokeCommand command;
    command.name = name;
    if (!type.empty())
        command.arguments.push_back({type, value});
    PacketBytes packet = BuildCommandPacket(BuildInvokeXml(command));
    return std::string(packet.data.get(), static_cast<size_t>(packet.length));
}

// A 300 KB vid with 20000 segments, and 300000 empty streams (refused for its model's size).
std::string LongVidDescription()
{
    std::string fs;
    for (int i = 0; i < 20000; ++i)
        fs += std::string(i ? "," : "") + "{\"l\":\"/a\",\"b\":1,\"d\":1}";
    return "{\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"" + std::string(300000, 'v') + "\",\"fs\":[" + fs + "]}]}]}";
}
std::string ManyRecordsDescription()
{
    std::string streams;
    for (int i = 0; i < 300000; ++i)
        streams += i ? ",{}" : "{}";
    return "{\"tkl\":[{\"vs\":[" + streams + "]}]}";
}

struct PolicyFigures {
    int asked = 0;
    std::vector<double> answers;  // ms, sorted
};

// Policy answer times of count requests 100 ms apart; a request without its answer within 10 s
// (or whose connection could not be made) is counted as asked, not answered.
PolicyFigures PolicyAnswers(int port, int count)
{
    PolicyFigures figures;
    for (int i = 0; i < count; ++i) {
        ++figures.asked;
        double ms = 0;
        if (testing_support::AskPolicy(port, 10, &ms))
            figures.answers.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::sort(figures.answers.begin(), figures.answers.end());
    return figures;
}

void PrintAnswers(const char* what, const PolicyFigures& figures)
{
    const std::vector<double>& answers = figures.answers;
    std::printf("%s: %zu of %d answered", what, answers.size(), figures.asked);
    if (!answers.empty()) {
        std::printf(", median %.1f ms, 90th %.1f ms, max %.1f ms", answers[answers.size() / 2],
                    answers[answers.size() * 9 / 10], answers.back());
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line("HostileLoadBench", "",
                              "Figures of VexaKernel under floods no player makes, in a temporary prefix under\n"
                              "$TMPDIR (or /tmp): policy answer times and counts beside five connections sending large\n"
                              "resource descriptions (and beside none) and beside ten mute connections cycling,\n"
                              "memory and CPU while a connection floods commands and reads no reply, Kernel.log\n"
                              "growth and CPU under a heartbeat flood. Runs the VexaKernel of its own folder.");
    line.Operands(0, 0);
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    const std::string binDir = std::filesystem::canonical("/proc/self/exe").parent_path();
    testing_support::StopOnSignal("HostileLoadBench");
    const std::string temporary = testing_support::TemporaryFolder();
    std::string prefixName = temporary + "/vexa-bench-XXXXXX";
    if (mkdtemp(&prefixName[0]) == nullptr) {
        std::fprintf(stderr, "HostileLoadBench: cannot make a prefix under %s: %s\n", temporary.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const char* prefixTemplate = prefixName.c_str();
    bench_support::BenchKernel guard("HostileLoadBench");
    guard.prefix = prefixName;
    testing_support::RemoveFolderOnSignal(prefixName);
    setenv("VEXA_PREFIX", prefixTemplate, 1);
    setenv("VEXA_SITE_DOMAIN", "site.test", 1);
    platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, "C:\\Vexa");
    platform::MakeNativeDirs(platform::WinToNative(GetDataDir()));
    platform::MakeNativeDirs(platform::WinToNative(GetCacheDir()));
    const std::string flashRoot = kernel_run::FlashStorageRoot();
    platform::MakeNativeDirs(flashRoot);
    const std::string log = platform::WinToNative(GetDataDir() + "Kernel.log");

    guard.pid = testing_support::StopChildOnSignal(
        [&] { return testing_support::SpawnProgram({binDir + "/VexaKernel"}, "/dev/null"); });
    if (guard.pid <= 0) {
        std::fprintf(stderr, "HostileLoadBench: cannot start %s/VexaKernel\n", binDir.c_str());
        return 1;
    }
    const pid_t kernel = guard.pid;
    const int port = kernel_run::AwaitSessionPort(flashRoot);
    if (port == 0) {
        std::fprintf(stderr, "HostileLoadBench: the kernel published no session port within 10 s\n");
        return 1;
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("load average at start: %.2f %.2f %.2f; kernel VmRSS %lld kB\n", load[0], load[1], load[2],
                testing_support::StatusKb(kernel, "VmRSS"));
    // The session port answers the policy request as port 843 does (which needs a privilege).
    PrintAnswers("policy answers, quiet kernel", PolicyAnswers(port, 30));

    {
        const std::string packets[2] = {Packet("SetZNB", "string", LongVidDescription()),
                                        Packet("SetZNB", "string", ManyRecordsDescription())};
        std::atomic<bool> stop{false};
        std::vector<std::thread> senders;
        const double cpu = testing_support::ProcessCpuMs(kernel);
        const auto started = Clock::now();
        for (int i = 0; i < 5; ++i) {
            senders.emplace_back([&, i] {
                const int fd = testing_support::ConnectLoopback(port, 0, 1);
                while (!stop.load() && fd >= 0 && testing_support::SendAll(fd, packets[i % 2])) {
                }
                if (fd >= 0)
                    ::close(fd);
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        PrintAnswers("policy answers beside five connections sending descriptions of 0.8-0.9 MiB (aim: max ~100 ms)",
                     PolicyAnswers(port, 50));
        stop.store(true);
        for (std::thread& sender : senders)
            sender.join();
        std::printf("  kernel CPU %.0f ms over %.1f s, VmHWM %lld kB\n", testing_support::ProcessCpuMs(kernel) - cpu,
                    MsSince(started) / 1000, testing_support::StatusKb(kernel, "VmHWM"));
    }
    std::this_thread::sleep_for(std::chrono::seconds(6));  // their sessions end

    {
        std::atomic<bool> stop{false};
        std::thread cyclers([&] { testing_support::CycleMuteConnections(port, 10, 4500, stop); });
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));  // every place has been taken
        PrintAnswers("policy answers beside ten mute connections reopened every 4.5 s (aim: every one answered)",
                     PolicyAnswers(port, 50));
        stop.store(true);
        cyclers.join();
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // their sessions end

    {
        const long long start = testing_support::StatusKb(kernel, "VmRSS");
        const int fd = testing_support::ConnectLoopback(port, 4096, 1);
        std::string batch;
        for (int i = 0; i < 1000; ++i)
            batch += Packet("StopLoad", "", "");
        const double cpu = testing_support::ProcessCpuMs(kernel);
        long long peak = 0;
        long long sent = 0;
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < end && fd >= 0) {
            if (testing_support::SendAll(fd, batch))
                sent += 1000;
            peak = std::max(peak, testing_support::StatusKb(kernel, "VmRSS"));
        }
        std::printf("a connection sending StopLoad and reading no reply, 5 s: %lld commands taken, kernel VmRSS %lld kB at "
                    "start, peak %lld kB (aim: within 16 MiB), CPU %.0f ms\n",
                    sent, start, peak, testing_support::ProcessCpuMs(kernel) - cpu);
        if (fd >= 0)
            ::close(fd);
    }

    {
        const auto logBytes = [&log] {
            std::error_code error;
            const auto size = std::filesystem::file_size(log, error);
            return error ? 0LL : static_cast<long long>(size);
        };
        const long long before = logBytes();
        const int fd = testing_support::ConnectLoopback(port, 0, 1);
        std::string batch;
        for (int i = 0; i < 1000; ++i)
            batch += Packet("Heartbeat", "number", std::to_string(i));
        const double cpu = testing_support::ProcessCpuMs(kernel);
        long long sent = 0;
        const auto started = Clock::now();
        while (MsSince(started) < 5000 && fd >= 0) {
            if (testing_support::SendAll(fd, batch))
                sent += 1000;
        }
        std::printf("a heartbeat flood, 5 s: %lld heartbeats sent, Kernel.log grew %lld bytes, kernel CPU %.0f ms\n",
                    sent, logBytes() - before, testing_support::ProcessCpuMs(kernel) - cpu);
        if (fd >= 0)
            ::close(fd);
    }
    std::printf("kernel VmHWM at the end: %lld kB\n", testing_support::StatusKb(kernel, "VmHWM"));
    return 0;
}
