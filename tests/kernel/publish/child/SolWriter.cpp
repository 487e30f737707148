// A player that saves into its "VexaService.sol" over and over, as a test peer of the kernel's
// port publication: bursts of saves with short pauses between them, every other save rewriting the
// file in place (in two writes, so a reader may meet it half written) and the others writing a
// temporary file beside it and renaming that over it. A long pause ends as soon as someone else
// opens the file (the kernel reading it), so that the next burst lands while that reader works on
// what it read. Before each save it reads the file back and
// checks that its previous save is still there: a save someone else's write undid is a lost
// save. Every other entry ("ACC" included) is written back as read.
// Prints "last N" (the number of its last save) and "lost K"; exits 1 when a save was lost or the
// file could not be read, 2 on a usage error.
// With --race-kernel it races the kernel instead: it saves the instant the kernel closes a
// temporary file it will put in the file's place (inotify's close-after-write on it), alternately
// in place and by rename, from what it holds in memory, as a player flushes its shared object (so
// its save also undoes the kernel's port, and the kernel publishes again shortly). It stops after
// --publications of the kernel's, and checks before each save, and at the end, that its previous
// save is still in the file.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Waits up to ms, or until another process opens the file (the writer itself is idle meanwhile):
// true then.
bool PauseUntilRead(int watch, const std::string& name, unsigned ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        struct pollfd pfd = {watch, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0)
            return false;
        alignas(struct inotify_event) char events[4096];
        const ssize_t n = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
            if (event->len > 0 && name == event->name)
                return true;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
}

// Reads the file's save number; -1 when the file cannot be read.
long long SavedNumber(const std::string& path)
{
    std::string bytes;
    SolFile sol;
    if (platform::ReadWholeFile(platform::NativeToWin(path), SolFile::kMaxFileSize, &bytes) !=
            platform::FileReadResult::Ok ||
        !sol.Decode(bytes))
        return -1;
    return sol.HasMember(kSaveKey) ? static_cast<long long>(sol.Member(kSaveKey).ToDouble()) : 0;
}

bool KernelTemporaryPresent(const std::string& folder, const std::string& temporary)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    bool present = false;
    while (const struct dirent* entry = readdir(dir))
        if (std::string(entry->d_name).compare(0, temporary.size(), temporary) == 0)
            present = true;
    closedir(dir);
    return present;
}

int RaceKernel(const std::string& path, long long publications, long long limitMs)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string temporary = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".vexa-tmp.";
    SolFile sol;
    std::string bytes;
    if (platform::ReadWholeFile(platform::NativeToWin(path), SolFile::kMaxFileSize, &bytes) !=
            platform::FileReadResult::Ok ||
        !sol.Decode(bytes)) {
        std::fprintf(stderr, "SolWriter: cannot read %s\n", path.c_str());
        return 1;
    }
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE) < 0) {
        std::fprintf(stderr, "SolWriter: cannot watch %s\n", folder.c_str());
        return 1;
    }
    long long last = sol.HasMember(kSaveKey) ? static_cast<long long>(sol.Member(kSaveKey).ToDouble()) : 0;
    long long seen = 0;
    long long lost = 0;
    bool failed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (seen < publications && !failed && std::chrono::steady_clock::now() < end) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        struct pollfd pfd = {watch, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0)
            break;
        alignas(struct inotify_event) char events[4096];
        const ssize_t n = read(watch, events, sizeof events);
        bool kernelClosed = false;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
            if (event->len > 0 && std::string(event->name).compare(0, temporary.size(), temporary) == 0)
                kernelClosed = true;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
        if (!kernelClosed)
            continue;
        ++seen;
        // At once: the kernel is about to put its file in place.
        sol.Member(kSaveKey) = static_cast<double>(last + 1);
        std::string encoded;
        if (!sol.Encode(&encoded) || !(seen % 2 == 0 ? SaveInPlace(path, encoded) : SaveByRename(path, encoded))) {
            std::fprintf(stderr, "SolWriter: save %lld cannot be written\n", last + 1);
            failed = true;
            break;
        }
        ++last;
        // Then what the kernel did with it: once its temporary is gone (its file in place, or
        // given up), the file must hold this save.
        for (int wait = 0; wait < 500 && KernelTemporaryPresent(folder, temporary); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const long long found = SavedNumber(path);
        if (found != last) {
            std::fprintf(stderr, "SolWriter: save %lld was lost (the file holds %lld)\n", last, found);
            ++lost;
            if (found < 0)
                failed = true;
            else
                last = found;
        }
    }
    std::printf("last %lld\nlost %lld\npublications %lld\n", last, lost, seen);
    return lost == 0 && !failed && seen >= publications ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line("SolWriter", "FILE",
                              "Saves into the shared-object FILE (a native path) over and over, in place and by\n"
                              "rename, and checks before each save that its previous one is still there.");
    long long durationMs = 500;
    long long seed = 1;
    bool untilPublished = false;
    bool raceKernel = false;
    long long publications = 100;
    line.Integer("duration", "MS", "how long to keep saving (default 500)", &durationMs, 0, 600000);
    line.Integer("seed", "N", "seed of the bursts and pauses (default 1)", &seed, 0, 1000000);
    line.Flag("until-published", "keep saving at least until \"ACC\" holds a new port (at most 15 s)",
              &untilPublished);
    line.Flag("race-kernel", "save the instant the kernel closes its temporary file, until --publications",
              &raceKernel);
    line.Integer("publications", "N", "with --race-kernel: how many of the kernel's to race (default 100)",
                 &publications, 1, 100000);
    line.Operands(1, 1);
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    const std::string path = line.OperandList()[0];
    if (raceKernel)
        return RaceKernel(path, publications, durationMs);
    std::fprintf(stderr, "SolWriter: saving into %s for %lld ms\n", path.c_str(), durationMs);

    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_OPEN) < 0) {
        std::fprintf(stderr, "SolWriter: cannot watch %s\n", folder.c_str());
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(durationMs);
    long long last = -1;  // not known until the first read
    long long lost = 0;
    long long saves = 0;
    bool unreadable = false;
    std::string next;  // the save after the last one, made ready for the moment someone reads
    // The first few reads by someone else are raced; later pauses let a reader find the file quiet.
    int racesLeft = 2;
    double firstPort = -1;
    bool published = !untilPublished;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while ((std::chrono::steady_clock::now() < end || !published) && std::chrono::steady_clock::now() < limit &&
           !unreadable) {
        const int burst = 1 + static_cast<int>(random() % 8);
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
            const double port = sol.HasMember("ACC") ? sol.Member("ACC").Member("port").ToDouble() : 0;
            if (firstPort < 0)
                firstPort = port;
            else if (port != firstPort)
                published = true;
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
            sol.Member(kSaveKey) = static_cast<double>(last + 1);
            if (!sol.Encode(&next))
                next.clear();
        }
        // Mostly a breath; now and then a pause long enough for the kernel to find the file quiet,
        // ended by the kernel's read with the next save at once, in place, while it works on what
        // it read.
        const bool longPause = random() % 2 == 0;
        if (racesLeft <= 0 && !published) {
            // Raced enough: quiet moments long enough for a slow reader to publish.
            std::this_thread::sleep_for(std::chrono::milliseconds(600 + random() % 400));
        } else if (longPause && racesLeft <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 400));
        } else if (longPause) {
            char drained[4096];
            while (read(watch, drained, sizeof drained) > 0) {
            }
            if (PauseUntilRead(watch, name, 100 + random() % 400) && !unreadable && !next.empty()) {
                --racesLeft;
                if (!SaveInPlace(path, next)) {
                    std::fprintf(stderr, "SolWriter: save %lld cannot be written\n", last + 1);
                    unreadable = true;
                }
                ++last;
                ++saves;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 10));
        }
    }
    std::printf("last %lld\nlost %lld\nsaves %lld\nraced %d\n", last, lost, saves, 2 - racesLeft);
    if (!published)
        std::fprintf(stderr, "SolWriter: no new port was published in 15 s\n");
    return lost == 0 && !unreadable && published ? 0 : 1;
}
