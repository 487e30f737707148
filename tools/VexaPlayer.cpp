// A Flash-player stand-in for tests and demos: finds the session port (argument, or the published
// "VexaService.sol"), connects, speaks the framed invoke XML and collects the data frames.
//
//   VexaPlayer --znb FILE --meta FILE --bid B --lid L --out DIR [--start MS] [--port N]
//              [--seconds S] [--rate R] [--stop-after-bytes N] [--seek AT:TO] [--hold AT:MS]
//
// It sends SetZNB, SetMeta and StartLoad, then a Heartbeat every 300 ms whose time runs from the
// start time at R times real speed (default 1). Each segment's bytes of this run go to
// DIR/segment-<index>.bin (made afresh); on exit it prints one line per segment seen ("segment I
// fileLength F bytes N") and every reply of the kernel ("reply <name> <arguments>"). With --seek,
// AT ms after the start it sends StopLoad and then StartLoad TO, and the player's time runs on
// from TO. With --hold, from AT ms after the start for MS ms it reads nothing and its time stands
// still (a paused player that still heartbeats). The last line before the replies gives the time
// from StartLoad to the first data byte.
// Exit codes: 0 when media data arrived, 1 when none did (or no kernel was reached), 2 for a bad
// command line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cmdline/CommandLine.h"
#include "kernel/acc/PercentCoding.h"
#include "kernel/amf/SolFile.h"
#include "kernel/player/InvokeXml.h"
#include "kernel/player/PlayerPackets.h"
#include "kernel/process/KernelSettings.h"
#include "platform/FolderListing.h"
#include "platform/PrefixPaths.h"
#include "platform/SpecialFolders.h"

namespace {

bool ReadFile(const std::string& path, std::string* bytes)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream out;
    out << in.rdbuf();
    *bytes = out.str();
    return !in.bad();
}

// The port the kernel published for the site, 0 when none is found.
int PublishedPort()
{
    char appData[MAX_PATH];
    if (!SHGetSpecialFolderPathA(nullptr, appData, CSIDL_APPDATA, FALSE))
        return 0;
    const std::string root = std::string(appData) + "\\Macromedia\\Flash Player\\#SharedObjects";
    std::vector<platform::FolderEntry> folders;
    if (!platform::ListFolder(root, "*", &folders))
        return 0;
    for (const auto& folder : folders) {
        SolFile sol;
        if (!sol.Load(root + "\\" + folder.name + "\\www." + SiteDomain() + "\\VexaService.sol"))
            continue;
        if (sol.HasMember("ACC") && sol.Member("ACC").HasMember("port"))
            return sol.Member("ACC").Member("port").ToInt32();
    }
    return 0;
}

bool SendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool SendCommand(int fd, const std::string& name, const std::vector<InvokeArgument>& arguments)
{
    InvokeCommand command;
    command.name = name;
    command.arguments = arguments;
    PacketBytes packet = BuildCommandPacket(BuildInvokeXml(command));
    return SendAll(fd, std::string(packet.data.get(), static_cast<size_t>(packet.length)));
}

uint32_t BigEndian32(const std::string& bytes, size_t at)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

struct SegmentSeen {
    uint32_t fileLength = 0;
    uint64_t bytes = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    std::string znbPath;
    std::string metaPath;
    std::string outDir;
    std::string seek;
    std::string hold;
    long long bid = 0;
    long long lid = 0;
    long long startMs = 0;
    long long port = 0;
    long long stopAfter = 0;
    double seconds = 5;
    double rate = 1;
    cmdline::CommandLine line(
        "VexaPlayer", "",
        "Plays like the Flash player against a running VexaKernel: sends the resource description and\n"
        "the metadata, starts loading at a time, sends heartbeats and writes each segment's bytes of\n"
        "this run to DIR/segment-<index>.bin; then prints what arrived and the kernel's replies.\n"
        "Without --port it reads the port the kernel published in the simulated machine (VEXA_PREFIX).\n"
        "examples/playback/ holds a sample and explains the formats.");
    line.Text("znb", "FILE", "the resource description (JSON: tracks, streams, segment files)", &znbPath, true);
    line.Text("meta", "FILE", "the chosen stream's FLV metadata (XML with the keyframe tables)", &metaPath, true);
    line.Integer("bid", "B", "the definition: the \"bid\" of a stream in the description", &bid, 0, 2147483647, true);
    line.Integer("lid", "L", "the audio track: the \"lid\" of a track in the description", &lid, 0, 2147483647,
                 true);
    line.Text("out", "DIR", "where the segment files go (made when missing; its parent must exist)", &outDir,
              true);
    line.Integer("start", "MS", "media time to start loading at, in ms (default 0)", &startMs, 0, 2147483647);
    line.Integer("port", "N", "the kernel's session port (default: the published one)", &port, 1, 65535);
    line.Number("seconds", "S", "how long to play, in seconds (default 5)", &seconds, 0.001, 86400);
    line.Number("rate", "R", "playback speed of the heartbeat time (default 1)", &rate, 0, 1000);
    line.Integer("stop-after-bytes", "N", "leave once this many media bytes arrived (default 0: never)", &stopAfter,
                 0, 9223372036854775807LL);
    line.Text("seek", "AT:TO", "AT ms after the start send StopLoad, then StartLoad at TO ms", &seek);
    line.Text("hold", "AT:MS", "AT ms after the start read nothing for MS ms, the time standing still", &hold);
    line.Epilogue("Exit codes: 0 media data arrived, 1 none arrived or no kernel was reached, 2 bad command line.");
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    // AT:TO or AT:MS: two whole numbers of ms.
    auto parsePair = [](const std::string& text, int* first, int* second) {
        const size_t colon = text.find(':');
        const std::string a = text.substr(0, colon);
        const std::string b = colon == std::string::npos ? std::string() : text.substr(colon + 1);
        auto isMs = [](const std::string& ms) {
            return !ms.empty() && ms.size() <= 9 && ms.find_first_not_of("0123456789") == std::string::npos;
        };
        if (!isMs(a) || !isMs(b))
            return false;
        *first = std::atoi(a.c_str());
        *second = std::atoi(b.c_str());
        return true;
    };
    double seekAtMs = -1.0;
    int seekToMs = 0;
    if (!seek.empty()) {
        int at = 0;
        if (!parsePair(seek, &at, &seekToMs))
            return line.UsageError("--seek: \"" + seek + "\" is not AT:TO (two whole numbers of ms)");
        seekAtMs = at;
    }
    int holdAtMs = -1;
    int holdMs = 0;
    if (!hold.empty() && !parsePair(hold, &holdAtMs, &holdMs))
        return line.UsageError("--hold: \"" + hold + "\" is not AT:MS (two whole numbers of ms)");
    std::string znb;
    std::string meta;
    for (const auto& file : {std::make_pair(&znbPath, &znb), std::make_pair(&metaPath, &meta)}) {
        if (!ReadFile(*file.first, file.second)) {
            std::fprintf(stderr, "VexaPlayer: cannot read %s: %s\n", file.first->c_str(), std::strerror(errno));
            return 1;
        }
    }
    // Only the folder itself is made: a mistyped path fails instead of growing new parents.
    struct stat outInfo;
    if (::mkdir(outDir.c_str(), 0755) != 0 && errno != EEXIST) {
        const int reason = errno;
        std::fprintf(stderr, "VexaPlayer: cannot make the folder %s: %s%s\n", outDir.c_str(), std::strerror(reason),
                     reason == ENOENT ? " (its parent folder must exist)" : "");
        return 1;
    }
    if (stat(outDir.c_str(), &outInfo) != 0 || !S_ISDIR(outInfo.st_mode)) {
        std::fprintf(stderr, "VexaPlayer: --out %s is not a folder\n", outDir.c_str());
        return 1;
    }
    if (port == 0)
        port = PublishedPort();
    bool seeked = false;
    bool held = false;
    double timeBase = static_cast<double>(startMs);  // media time at timeFrom
    double timeFrom = 0.0;
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "VexaPlayer: no session port: none published under %s (is VexaKernel running?); "
                             "give --port\n", platform::GetPrefixDir().c_str());
        return 1;
    }

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "VexaPlayer: cannot connect to 127.0.0.1:%lld: %s\n", port, std::strerror(errno));
        return 1;
    }
    SendCommand(fd, "SetZNB", {{"string", PercentEncode(znb)}});
    SendCommand(fd, "SetMeta", {{"number", std::to_string(bid)}, {"number", std::to_string(lid)},
                                {"string", PercentEncode(meta)}});
    SendCommand(fd, "StartLoad", {{"number", std::to_string(startMs)}});

    const auto began = std::chrono::steady_clock::now();
    double firstDataMs = -1.0;
    auto lastBeat = began - std::chrono::seconds(1);
    std::string input;
    std::map<int, SegmentSeen> segments;
    // One file per segment for this run: made afresh on its first bytes, appended to after.
    std::map<int, std::ofstream> files;
    bool writeFailed = false;
    int writeError = 0;  // errno of the first failed write
    std::vector<std::string> replies;
    long long mediaBytes = 0;
    bool open = true;
    while (open) {
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - began).count();
        if (elapsed >= seconds || (stopAfter > 0 && mediaBytes >= stopAfter))
            break;
        if (!seeked && seekAtMs >= 0 && elapsed * 1000.0 >= seekAtMs) {
            seeked = true;
            SendCommand(fd, "StopLoad", {});
            SendCommand(fd, "StartLoad", {{"number", std::to_string(seekToMs)}});
            timeBase = seekToMs;
            timeFrom = elapsed;
        }
        const bool holding = holdAtMs >= 0 && elapsed * 1000.0 >= holdAtMs && elapsed * 1000.0 < holdAtMs + holdMs;
        if (holding != held) {
            // The time stands still while held and runs on from there after.
            timeBase += (elapsed - timeFrom) * 1000.0 * (held ? 0.0 : rate);
            timeFrom = elapsed;
            held = holding;
        }
        if (now - lastBeat >= std::chrono::milliseconds(300)) {
            const int playerTime = static_cast<int>(timeBase + (elapsed - timeFrom) * 1000.0 * (held ? 0.0 : rate));
            SendCommand(fd, "Heartbeat", {{"number", std::to_string(playerTime)}});
            lastBeat = now;
        }
        if (held) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 50) <= 0)
            continue;
        char buffer[65536];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            open = false;
            break;
        }
        input.append(buffer, static_cast<size_t>(n));
        size_t pos = 0;
        while (pos + 5 <= input.size()) {
            const uint32_t length = BigEndian32(input, pos + 1);
            // The first media byte counts when it arrives, not when its whole frame has.
            if (firstDataMs < 0 && input[pos] != 0 && input.size() > pos + 10)
                firstDataMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
            if (input.size() < pos + 5 + length)
                break;
            if (input[pos] == 0) {
                InvokeCommand reply;
                if (ParseInvokeXml(input.substr(pos + 9, length - 4), reply)) {
                    std::string line = "reply " + reply.name;
                    for (const InvokeArgument& argument : reply.arguments)
                        line += " " + argument.value;
                    replies.push_back(line);
                }
            } else if (length >= 5) {
                const int index = static_cast<unsigned char>(input[pos + 9]);
                SegmentSeen& seen = segments[index];
                seen.fileLength = BigEndian32(input, pos + 5);
                seen.bytes += length - 5;
                mediaBytes += length - 5;
                auto file = files.find(index);
                if (file == files.end())
                    file = files.emplace(index, std::ofstream(outDir + "/segment-" + std::to_string(index) + ".bin",
                                                              std::ios::binary | std::ios::trunc)).first;
                file->second.write(input.data() + pos + 10, static_cast<std::streamsize>(length - 5));
                if (!writeFailed && !file->second) {
                    writeFailed = true;
                    writeError = errno;
                }
            }
            pos += 5 + length;
        }
        input.erase(0, pos);
    }
    ::close(fd);
    for (const auto& entry : segments)
        std::printf("segment %d fileLength %u bytes %llu\n", entry.first, entry.second.fileLength,
                    static_cast<unsigned long long>(entry.second.bytes));
    std::printf("first data after %.3f ms\n", firstDataMs);
    for (const std::string& line : replies)
        std::printf("%s\n", line.c_str());
    std::printf("%s\n", open ? "closed by player" : "closed by kernel");
    std::fflush(stdout);
    for (auto& file : files) {
        file.second.close();
        if (!writeFailed && !file.second) {
            writeFailed = true;
            writeError = errno;
        }
    }
    if (writeFailed) {
        std::fprintf(stderr, "VexaPlayer: cannot write the segment files in %s: %s\n", outDir.c_str(),
                     writeError != 0 ? std::strerror(writeError) : "write error");
        return 1;
    }
    if (mediaBytes == 0) {
        std::fprintf(stderr, "VexaPlayer: no media data arrived\n");
        return 1;
    }
    return 0;
}
