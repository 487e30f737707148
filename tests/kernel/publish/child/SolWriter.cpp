// A player that saves into its "VexaService.sol" over and over, as a test peer of the kernel's
// port publication: bursts of saves with short pauses between them, every other save rewriting the
// file in place (in two writes, so a reader may meet it half written) and the others writing a
// temporary file beside it and renaming that over it. Before each save it reads the file back and
// checks that its previous save is still there: a save someone else's write undid is a lost
// save. Every other entry ("ACC" included) is written back as read.
// Prints "last N" (the number of its last save) and "lost K"; exits 1 when a save was lost or the
// file could not be read, 2 on a usage error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "cmdline/CommandLine.h"
#include "kernel/amf/SolFile.h"
#include "platform/FileReplace.h"
#include "platform/PrefixPaths.h"

namespace {

const char* const kSaveKey = "save";

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SaveInPlace(const std::string& path, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const size_t half = bytes.size() / 2;
    const bool ok = WriteAll(fd, bytes.data(), half) && WriteAll(fd, bytes.data() + half, bytes.size() - half);
    return close(fd) == 0 && ok;
}

// The player's own temporary: the file's name, a dot and six letters, as a user's file may be
// named too.
bool SaveByRename(const std::string& path, const std::string& bytes)
{
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return false;
    const bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fchmod(fd, 0644) == 0;
    if (close(fd) != 0 || !ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line("SolWriter", "FILE",
                              "Saves into the shared-object FILE (a native path) over and over, in place and by\n"
                              "rename, and checks before each save that its previous one is still there.");
    long long durationMs = 500;
    long long seed = 1;
    line.Integer("duration", "MS", "how long to keep saving (default 500)", &durationMs, 0, 600000);
    line.Integer("seed", "N", "seed of the bursts and pauses (default 1)", &seed, 0, 1000000);
    line.Operands(1, 1);
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    const std::string path = line.OperandList()[0];
    std::fprintf(stderr, "SolWriter: saving into %s for %lld ms\n", path.c_str(), durationMs);

    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(durationMs);
    long long last = -1;  // not known until the first read
    long long lost = 0;
    long long saves = 0;
    bool unreadable = false;
    while (std::chrono::steady_clock::now() < end && !unreadable) {
        const int burst = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < burst; ++i) {
            std::string bytes;
            SolFile sol;
            if (platform::ReadWholeFile(platform::NativeToWin(path), SolFile::kMaxFileSize, &bytes) !=
                    platform::FileReadResult::Ok ||
                !sol.Decode(bytes)) {
                std::fprintf(stderr, "SolWriter: the file cannot be read after save %lld\n", last);
                unreadable = true;
                break;
            }
            const long long found = sol.HasMember(kSaveKey) ? static_cast<long long>(sol.Member(kSaveKey).ToDouble()) : 0;
            if (last >= 0 && found != last) {
                std::fprintf(stderr, "SolWriter: save %lld was lost (the file holds %lld)\n", last, found);
                ++lost;
            }
            last = (last >= 0 ? last : found) + 1;
            sol.Member(kSaveKey) = static_cast<double>(last);
            std::string encoded;
            const bool saved = sol.Encode(&encoded) &&
                               (saves % 2 == 0 ? SaveInPlace(path, encoded) : SaveByRename(path, encoded));
            if (!saved) {
                std::fprintf(stderr, "SolWriter: save %lld cannot be written\n", last);
                unreadable = true;
                break;
            }
            ++saves;
        }
        // Mostly a breath; now and then a pause long enough for the kernel to find the file quiet.
        const unsigned pauseMs = random() % 4 == 0 ? 100 + random() % 150 : random() % 10;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    std::printf("last %lld\nlost %lld\nsaves %lld\n", last, lost, saves);
    return lost == 0 && !unreadable ? 0 : 1;
}
