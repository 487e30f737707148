// The kernel program run for real from a program folder of its own, under a temporary prefix,
// against a loopback update server (channel answer, signed manifests, payloads) and a status
// receiver; with what a test needs to watch it: its requests, its log, its listening ports, its
// memory and CPU time.
#pragma once

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "UpdateTestSupport.h"
#include "support/ChildProcess.h"
#include "support/ProcFigures.h"
#include "tools/LoopbackHttpServer.h"
#include "tools/UpdateSigning.h"
#include "update/ManifestSignature.h"

namespace update_testing {

// Peak resident memory and CPU time of a running process, from /proc.
struct ProcessCost {
    long vmHwmKiB = -1;
    double cpuSeconds = -1;
};

inline ProcessCost MeasureProcess(pid_t pid)
{
    ProcessCost cost;
    cost.vmHwmKiB = static_cast<long>(testing_support::StatusKb(pid, "VmHWM"));
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        long ticks = 0;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14 || i == 15)
                ticks += std::atol(field.c_str());
        }
        cost.cpuSeconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return cost;
}

// TCP ports a process listens on, from its open sockets and the kernel's socket table.
// Whether 127.0.0.1:port answers the Flash policy request with a policy.
inline bool PolicyAnswered(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    const char request[] = "<policy-file-request/>";
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request, sizeof request, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request)) {
        char buffer[1024];
        ssize_t n;
        while (answer.find("</cross-domain-policy>") == std::string::npos &&
               (n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return answer.find("cross-domain-policy") != std::string::npos;
}

inline std::set<int> ListeningPorts(pid_t pid)
{
    std::set<std::string> inodes;
    std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* dir = opendir(fdDir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            char target[256];
            ssize_t n = readlink((fdDir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            std::string link(target, static_cast<size_t>(n));
            if (link.compare(0, 8, "socket:[") == 0)
                inodes.insert(link.substr(8, link.size() - 9));
        }
        closedir(dir);
    }
    std::set<int> ports;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (state == "0A" && inodes.count(inode) != 0)
            ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
    }
    return ports;
}

// A signed manifest's entry for a file with these bytes (any local version is replaced).
inline std::string Entry(int index, const std::string& file, const std::string& bytes, const std::string& extra = "")
{
    return "[" + std::to_string(index) + "]\r\nfile=" + file + "\r\nver=0.0.0.0,1.0.0.0\r\nlianxu=1\r\nsha256=" +
           Sha256Hex(bytes) + "\r\nsize=" + std::to_string(bytes.size()) + "\r\n" + extra;
}

// A manifest of channel "update" with its serial.
inline std::string Manifest(uint64_t serial, const std::string& entries, int count)
{
    return "[0]\r\ncount=" + std::to_string(count) + "\r\nchannel=update\r\nserial=" + std::to_string(serial) + "\r\n" +
           entries;
}

inline ino_t InodeOf(const std::string& native)
{
    struct stat info;
    return lstat(native.c_str(), &info) == 0 ? info.st_ino : 0;
}

inline unsigned ModeOf(const std::string& native)
{
    struct stat info;
    return lstat(native.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0;
}

inline std::string ReadIfThere(const std::string& native)
{
    return testing_support::TempPrefix::Exists(native) ? testing_support::TempPrefix::ReadFile(native) : std::string();
}

class KernelRun {
public:
    KernelRun()
        : files(std::make_shared<test_peers::ServedFiles>()),
          server(test_peers::LoopbackHttpServer::Files(files)),
          reports([](const test_peers::HttpRequestRecord&) { return test_peers::HttpAnswer{200, "GIF89a"}; })
    {
        InstallKernel(prefix);
        kernelDir = prefix.Native("C:\\Vexa\\VexaKernel\\");
        Config("time=3600\n");
        testing_support::TempPrefix::WriteFile(kernelDir + "Config/_zk_123.cfg", "Log.Level=5\nLogX=1\n");
        CopyExecutable(testing_support::BinDir() + "/VexaKernel", program.dir() + "/VexaKernel");
        CopyExecutable(testing_support::BinDir() + "/libUpdateTestEngine.so", program.dir() + "/libVexaKernelX.so");
        EXPECT_TRUE(GenerateSigningKey(pem, publicKey));
        registerLog = prefix.dir() + "/registered.txt";
        files->Set("/netype", "0");
        env.Set("VEXA_UPDATE_TYPE_URL_PUBLIC", server.BaseUrl() + "/netype");
        env.Set("VEXA_UPDATE_TYPE_URL_INTERNAL", server.BaseUrl() + "/netype");
        env.Set("VEXA_UPDATE_SERVER_BASE", server.BaseUrl() + "/");
        env.Set("VEXA_REPORT_BASE_URL", reports.BaseUrl() + "/vod.gif?");
        env.Set("VEXA_UPDATE_PUBLIC_KEY", publicKey);
        env.Set("VEXA_TEST_REGISTER_LOG", registerLog);
    }
    ~KernelRun() = default;

    static void CopyExecutable(const std::string& from, const std::string& to)
    {
        testing_support::TempPrefix::WriteFile(to, testing_support::TempPrefix::ReadFile(from));
        chmod(to.c_str(), 0755);
    }

    void Config(const std::string& text) { testing_support::TempPrefix::WriteFile(kernelDir + "Config/update.cfg", text); }

    // A manifest and its signature in the channel's folder.
    void Publish(const std::string& channel, const std::string& manifest)
    {
        std::string signature;
        ASSERT_TRUE(SignManifest(pem, manifest, signature));
        files->Set("/" + channel + "/version.ini", manifest);
        files->Set("/" + channel + "/version.ini.sig", signature + "\n");
    }

    // Standard output goes to kernel.out and standard error to kernel.err in the prefix (each run
    // starts them afresh).
    void Start()
    {
        child.reset(new testing_support::ChildProcess({program.dir() + "/VexaKernel"}, prefix.dir() + "/kernel.out",
                                                      prefix.dir() + "/kernel.err"));
        pid = child->Pid();
        ASSERT_GT(pid, 0);
        started = std::chrono::steady_clock::now();
    }

    // SIGTERM; the exit code, or -1000 when it did not end within the limit (it is then killed).
    int Stop(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        stopCost = MeasureProcess(pid);
        child->Signal(SIGTERM);
        auto begin = std::chrono::steady_clock::now();
        int code = child->Wait(limit);
        if (code == -1000)
            child->Finish();
        stopTook = std::chrono::steady_clock::now() - begin;
        pid = -1;
        return code;
    }

    // SIGKILL now; the code as Wait gives it.
    int Kill()
    {
        child->Signal(SIGKILL);
        int code = child->Wait(std::chrono::seconds(20));
        pid = -1;
        return code;
    }

    std::string Stderr() const
    {
        std::string path = prefix.dir() + "/kernel.err";
        return testing_support::TempPrefix::Exists(path) ? testing_support::TempPrefix::ReadFile(path) : std::string();
    }

    size_t Count(const std::string& path) const
    {
        size_t n = 0;
        for (const test_peers::HttpRequestRecord& r : server.Requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    // Polls (real time, bounded) until the condition holds.
    template <class Condition>
    static bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition();
    }

    // The cycle that ends with the nth status report has made all its downloads.
    bool WaitForReports(size_t n)
    {
        return Eventually([&] { return reports.Requests().size() >= n; });
    }

    std::string Log() const
    {
        std::string path = kernelDir + "Data/KernelApp.log";
        return testing_support::TempPrefix::Exists(path) ? testing_support::TempPrefix::ReadFile(path) : std::string();
    }
    bool LogHas(const std::string& text) const { return Log().find(text) != std::string::npos; }
    std::string Registered() const
    {
        return testing_support::TempPrefix::Exists(registerLog) ? testing_support::TempPrefix::ReadFile(registerLog)
                                                                 : std::string();
    }

    // The session port once it answers the policy request, else -1.
    int SessionPortAnswering() const
    {
        for (int port : ListeningPorts(pid)) {
            if (port != 843 && PolicyAnswered(port))
                return port;
        }
        return -1;
    }

    void Report(const char* what) const
    {
        std::printf("[ cost     ] %s: kernel VmHWM=%ld KiB, CPU=%.2f s, exit %.2f s after SIGTERM\n", what,
                    stopCost.vmHwmKiB, stopCost.cpuSeconds, std::chrono::duration<double>(stopTook).count());
    }

    testing_support::TempPrefix prefix;
    testing_support::TempDir program;
    ScopedEnv env;
    std::string kernelDir;
    std::shared_ptr<test_peers::ServedFiles> files;
    test_peers::LoopbackHttpServer server;
    test_peers::LoopbackHttpServer reports;
    std::string pem, publicKey, registerLog;
    std::unique_ptr<testing_support::ChildProcess> child;
    pid_t pid = -1;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::duration stopTook{};
    ProcessCost stopCost;
};

}  // namespace update_testing
