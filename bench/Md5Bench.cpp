// MD5 throughput beside md5sum on the same 256 MiB file. Prints both rates and their ratio
// (ours / md5sum); the aim is at least 0.8.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cmdline/CommandLine.h"
#include "framework/CMD5.h"
#include "support/StopOnSignal.h"

namespace {

constexpr size_t FileBytes = 256u << 20;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string OursOnFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return std::string();
    std::vector<char> buffer(1 << 20);
    framework::io::CMD5 md5;
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
        md5.Update(buffer.data(), static_cast<uint32_t>(got));
    std::fclose(file);
    md5.Final();
    return framework::io::ToHexString(md5.Digest());
}

std::string Md5sumOnFile(const std::string& path)
{
    std::string command = "md5sum '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::string();
    char text[128] = {0};
    if (std::fgets(text, sizeof text, pipe) == nullptr)
        text[0] = '\0';
    pclose(pipe);
    return std::string(text, 32);
}

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line("md5_bench", "",
                              "MD5 throughput of the framework beside md5sum on the same 256 MiB file (in a\n"
                              "temporary folder under $TMPDIR or /tmp, removed afterwards, also on SIGINT,\n"
                              "SIGTERM and SIGHUP); prints both rates and their ratio, whose aim is at least 0.8.");
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    testing_support::StopOnSignal("md5_bench");
    const std::string temporary = testing_support::TemporaryFolder();
    std::string folderName = temporary + "/vexa-md5-bench-XXXXXX";
    char* folder = &folderName[0];
    if (mkdtemp(folder) == nullptr) {
        std::fprintf(stderr, "md5_bench: cannot make a folder under %s: %s\n", temporary.c_str(), std::strerror(errno));
        return 1;
    }
    testing_support::RemoveFolderOnSignal(folder);
    std::string path = std::string(folder) + "/data.bin";
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            std::perror(("md5_bench: cannot write " + path).c_str());
            rmdir(folder);
            return 1;
        }
        std::mt19937_64 random(256);
        std::vector<uint64_t> block(1 << 17);
        bool written = true;
        for (size_t bytes = 0; written && bytes < FileBytes; bytes += block.size() * 8) {
            for (auto& word : block)
                word = random();
            written = std::fwrite(block.data(), 8, block.size(), file) == block.size();
        }
        const int reason = errno;
        if (std::fclose(file) != 0 || !written) {
            std::fprintf(stderr, "md5_bench: cannot write %s: %s\n", path.c_str(),
                         std::strerror(written ? errno : reason));
            unlink(path.c_str());
            rmdir(folder);
            return 1;
        }
    }
    // Warm the page cache so both read from memory.
    Md5sumOnFile(path);

    double best[2] = {1e9, 1e9};
    std::string digests[2];
    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        digests[0] = OursOnFile(path);
        best[0] = std::min(best[0], Seconds(start));
        start = std::chrono::steady_clock::now();
        digests[1] = Md5sumOnFile(path);
        best[1] = std::min(best[1], Seconds(start));
    }
    unlink(path.c_str());
    rmdir(folder);
    testing_support::ForgetFolder(folder);

    double mib = static_cast<double>(FileBytes) / (1 << 20);
    std::printf("ours    %s  %.1f MiB/s\n", digests[0].c_str(), mib / best[0]);
    std::printf("md5sum  %s  %.1f MiB/s\n", digests[1].c_str(), mib / best[1]);
    std::printf("ratio   %.2f (aim: at least 0.80)\n", best[1] / best[0]);
    if (digests[0] != digests[1]) {
        std::fprintf(stderr, "md5_bench: the digests differ\n");
        return 1;
    }
    return 0;
}
