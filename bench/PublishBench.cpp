// Memory and CPU of VexaKernel's port publication when a player keeps a large "VexaService.sol"
// (about 15 MiB: a byte array, a long text and a list of 20000 records), and when it keeps files
// that lean on references (600 units sharing one object, a tile map of 65536 references to four
// tiles, a doubly linked list), in a temporary prefix with the engine stand-in. Prints the
// kernel's peak resident memory and CPU time after its first publication, beside a run without
// the player's file.
// Run from the build's bin folder: ./PublishBench
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "appfolders/AppFolders.h"
#include "cmdline/CommandLine.h"
#include "kernel/amf/SolFile.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "support/ChildProcess.h"
#include "support/ProcFigures.h"
#include "support/SolShapes.h"
#include "support/StopOnSignal.h"
#include "support/TempPrefix.h"

namespace {

// What the aims allow: the publication of a file this large, once.
constexpr double kAimCpuMs = 2000;
constexpr double kAimMemoryFactor = 6;  // peak memory above the idle kernel, in file sizes
constexpr double kAimShapeMiB = 8;      // a file that leans on references: a few MiB above idle

SolFile PlayerFile()
{
    SolFile sol;
    sol.InitHeader("VexaService");
    sol.Member("ACC").Member("port") = 1.0;
    std::string blob(11u << 20, '\0');
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<char>(i * 131);
    sol.Member("blob") = Variant::ByteArray(blob);
    std::string text;
    while (text.size() < (3u << 20))
        text += "lorem ipsum dolor sit amet ";
    sol.Member("text") = text;
    Variant& list = sol.Member("list");
    for (uint32_t i = 0; i < 20000; ++i) {
        Variant& record = list.MemberAt(i);
        record.Member("id") = static_cast<int32_t>(i);
        record.Member("name") = "item number " + std::to_string(i);
        record.Member("tags").MemberAt(0) = "red";
        record.Member("tags").MemberAt(1) = "blue";
        record.Member("tags").SetIsArray(true);
    }
    list.SetIsArray(true);
    return sol;
}

struct Figures {
    long long hwmKb = -1;
    double cpuMs = 0;
};

// Starts the kernel, waits for its first publication into the file and measures it.
Figures Measure(const std::string& bin, const std::string& file)
{
    Figures figures;
    const pid_t kernel = testing_support::StopChildOnSignal(
        [&] { return testing_support::SpawnProgram({bin + "/VexaKernel"}, "/dev/null"); });
    for (int i = 0; i < 3000; ++i) {
        SolFile sol;
        if (sol.Load(platform::NativeToWin(file)) && sol.Member("ACC").Member("port").ToDouble() > 1) {
            figures.hwmKb = testing_support::StatusKb(kernel, "VmHWM");
            figures.cpuMs = testing_support::ProcessCpuMs(kernel);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(kernel, SIGTERM);
    testing_support::WaitProgram(kernel, std::chrono::seconds(30));
    testing_support::ForgetChild(kernel);
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line("PublishBench", "",
                              "Memory and CPU of VexaKernel's port publication when a player keeps a 15 MiB\n"
                              "\"VexaService.sol\", beside a run without the player's file, in a temporary prefix\n"
                              "with the engine stand-in (under $TMPDIR, or /tmp). Runs the VexaKernel of its own\n"
                              "folder; SIGINT, SIGTERM and SIGHUP stop it and remove the prefix before it exits.");
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    const std::string bin = std::filesystem::canonical("/proc/self/exe").parent_path();
    testing_support::StopOnSignal("PublishBench");
    testing_support::TempPrefix prefix;
    testing_support::RemoveFolderOnSignal(prefix.dir());
    setenv("VEXA_SITE_DOMAIN", "site.test", 1);
    platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, "C:\\Vexa");
    platform::MakeNativeDirs(prefix.Native(GetDataDir()));
    platform::MakeNativeDirs(prefix.Native(GetCacheDir()));
    char appData[MAX_PATH];
    SHGetSpecialFolderPathA(nullptr, appData, CSIDL_APPDATA, FALSE);
    const std::string site =
        prefix.Native(std::string(appData) + "\\Macromedia\\Flash Player\\#SharedObjects\\ABCDEFGH\\www.site.test");
    platform::MakeNativeDirs(site);
    const std::string file = site + "/VexaService.sol";

    SolFile small;
    small.InitHeader("VexaService");
    small.Member("ACC").Member("port") = 1.0;
    std::string reason;
    if (!small.Save(platform::NativeToWin(file), &reason)) {
        std::fprintf(stderr, "PublishBench: cannot write %s: %s\n", file.c_str(), reason.c_str());
        return 1;
    }
    const Figures idle = Measure(bin, file);

    if (!PlayerFile().Save(platform::NativeToWin(file), &reason)) {
        std::fprintf(stderr, "PublishBench: cannot write the player's file %s: %s\n", file.c_str(), reason.c_str());
        return 1;
    }
    const double fileMiB = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
    const Figures large = Measure(bin, file);

    const double extraMiB = (large.hwmKb - idle.hwmKb) / 1024.0;
    std::printf("player's file: %.1f MiB\n", fileMiB);
    std::printf("kernel peak memory: %.1f MiB (%.1f MiB with a small file): %.1f file sizes more (aim %.0f)\n",
                large.hwmKb / 1024.0, idle.hwmKb / 1024.0, extraMiB / fileMiB, kAimMemoryFactor);
    std::printf("kernel CPU up to the first publication: %.0f ms (%.0f ms with a small file): %.0f ms more (aim %.0f)\n",
                large.cpuMs, idle.cpuMs, large.cpuMs - idle.cpuMs, kAimCpuMs);

    for (testing_support::SolShape shape : testing_support::AllSolShapes()) {
        if (!testing_support::ShapedSol(shape).Save(platform::NativeToWin(file), &reason)) {
            std::fprintf(stderr, "PublishBench: cannot write %s: %s\n", file.c_str(), reason.c_str());
            return 1;
        }
        const double kiB = static_cast<double>(std::filesystem::file_size(file)) / 1024;
        const Figures shaped = Measure(bin, file);
        std::printf("%s (%.1f KiB): kernel peak memory %.1f MiB, %.1f MiB above the small file (aim %.0f); CPU %.0f ms\n",
                    testing_support::SolShapeName(shape), kiB, shaped.hwmKb / 1024.0,
                    (shaped.hwmKb - idle.hwmKb) / 1024.0, kAimShapeMiB, shaped.cpuMs);
    }
    return 0;
}
