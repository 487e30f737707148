// A Flash-player stand-in for tests and demos: finds the session port (argument, or the published
// "VexaService.sol"), connects, speaks the framed invoke XML and collects the data frames.
//
//   VexaPlayer [--port N] --znb FILE --meta FILE --bid B --lid L --start MS [--seconds S]
//              [--rate R] [--stop-after-bytes N] [--seek AT:TO] --out DIR
//
// It sends SetZNB, SetMeta and StartLoad, then a Heartbeat every 300 ms whose time runs from the
// start time at R times real speed (default 1). Each data frame's bytes are appended to
// DIR/segment-<index>.bin; on exit it prints one line per segment seen ("segment I fileLength F
// bytes N") and every reply of the kernel ("reply <name> <arguments>"). With --seek, AT ms after
// the start it sends StopLoad and then StartLoad TO, and the player's time runs on from TO. The
// last line before the replies gives the time from StartLoad to the first data byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/acc/PercentCoding.h"
#include "kernel/amf/SolFile.h"
#include "kernel/player/InvokeXml.h"
#include "kernel/player/PlayerPackets.h"
#include "kernel/process/KernelSettings.h"
#include "platform/FolderListing.h"
#include "platform/SpecialFolders.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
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
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    auto option = [&](const char* name, const char* fallback) {
        auto found = options.find(name);
        return found != options.end() ? found->second : std::string(fallback);
    };
    int port = std::atoi(option("--port", "0").c_str());
    if (port == 0)
        port = PublishedPort();
    const std::string outDir = option("--out", ".");
    const int startMs = std::atoi(option("--start", "0").c_str());
    const double seconds = std::atof(option("--seconds", "5").c_str());
    const double rate = std::atof(option("--rate", "1").c_str());
    const long long stopAfter = std::atoll(option("--stop-after-bytes", "0").c_str());
    const std::string seek = option("--seek", "");
    const double seekAtMs = seek.empty() ? -1.0 : std::atof(seek.c_str());
    const int seekToMs = seek.find(':') == std::string::npos ? 0 : std::atoi(seek.c_str() + seek.find(':') + 1);
    bool seeked = false;
    double timeBase = startMs;  // media time at timeFrom
    double timeFrom = 0.0;
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "no session port\n");
        return 2;
    }

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "cannot connect to port %d\n", port);
        return 2;
    }
    SendCommand(fd, "SetZNB", {{"string", PercentEncode(ReadFile(option("--znb", "")))}});
    SendCommand(fd, "SetMeta", {{"number", option("--bid", "0")}, {"number", option("--lid", "0")},
                                {"string", PercentEncode(ReadFile(option("--meta", "")))}});
    SendCommand(fd, "StartLoad", {{"number", std::to_string(startMs)}});

    const auto began = std::chrono::steady_clock::now();
    double firstDataMs = -1.0;
    auto lastBeat = began - std::chrono::seconds(1);
    std::string input;
    std::map<int, SegmentSeen> segments;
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
        if (now - lastBeat >= std::chrono::milliseconds(300)) {
            const int playerTime = static_cast<int>(timeBase + (elapsed - timeFrom) * 1000.0 * rate);
            SendCommand(fd, "Heartbeat", {{"number", std::to_string(playerTime)}});
            lastBeat = now;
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
                std::ofstream out(outDir + "/segment-" + std::to_string(index) + ".bin",
                                  std::ios::binary | std::ios::app);
                out.write(input.data() + pos + 10, static_cast<std::streamsize>(length - 5));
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
    return 0;
}
