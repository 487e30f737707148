// The engine stand-in through the real loader: its exports, its HTTP endpoint and its port mapping.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kernel/acc/EngineExports.h"
#include "platform/FileMapping.h"
#include "platform/Handle.h"
#include "platform/ModuleLoader.h"
#include "platform/PrefixPaths.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

// A blocking loopback connection whose reads give up after 10 s; -1 when it cannot be made.
int Connect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the peer has closed the connection (what it sent is read and dropped), waiting up to ms.
bool ClosedByPeer(int fd, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0)
            return false;
        char buffer[4096];
        if (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
            return true;
    }
}

// One HTTP/1.1 exchange on loopback; returns everything the server sent until it closed (or
// until it went silent for 10 s).
std::string Exchange(int port, const std::string& request)
{
    const int fd = Connect(port);
    if (fd < 0)
        return std::string();
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[65536];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    close(fd);
    return answer;
}

int ReadAnnouncedPort()
{
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, EnginePortMappingName);
    if (mapping == nullptr)
        return -1;
    auto* view = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    int port = -1;
    if (view != nullptr && platform::MappedViewSize(view) >= EnginePortOffset + 2)
        port = view[EnginePortOffset] | (view[EnginePortOffset + 1] << 8);
    if (view != nullptr)
        UnmapViewOfFile(view);
    CloseHandle(mapping);
    return port;
}

class EngineStandInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = LoadLibraryA("VexaKernelX.dll");
        ASSERT_NE(nullptr, module) << platform::LastLoadError();
        init = reinterpret_cast<KernelInitProc>(GetProcAddress(module, "kernel_init"));
        start = reinterpret_cast<KernelStartProc>(GetProcAddress(module, "kernel_start"));
        stop = reinterpret_cast<KernelStopProc>(GetProcAddress(module, "kernel_stop"));
        test = reinterpret_cast<KernelTestProc>(GetProcAddress(module, "kernel_test"));
        ASSERT_TRUE(init && start && stop && test);
        media.reserve(300000);
        for (int i = 0; i < 300000; ++i)
            media.push_back(static_cast<char>((i * 7) & 0xFF));
        TempPrefix::WriteFile(prefix.Native("C:\\Cache\\v1\\seg 1.flv"), media);
        init(u"C:\\K\\", u"C:\\P\\", 0, 0, u"C:\\Cache\\", 0x00000001, 0x00000002, 0, u"C:\\K\\Offline\\", 0);
        start();
        port = ReadAnnouncedPort();
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        if (module != nullptr) {
            stop();
            test();
            FreeLibrary(module);
        }
    }

    TempPrefix prefix;
    HMODULE module = nullptr;
    KernelInitProc init = nullptr;
    KernelStartProc start = nullptr;
    KernelStopProc stop = nullptr;
    KernelTestProc test = nullptr;
    std::string media;
    int port = 0;
};

TEST_F(EngineStandInTest, ServesTheSegmentTailFromStartWithItsLength)
{
    std::string answer =
        Exchange(port, "GET /videos/v1/seg%201.flv?source=vexa&vid=abc&state=1&start=1000 HTTP/1.1\r\nHost: "
                       "127.0.0.1\r\n\r\n");
    size_t bodyAt = answer.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, bodyAt) << answer;
    std::string head = answer.substr(0, bodyAt);
    EXPECT_THAT(head, testing::StartsWith("HTTP/1.1 200"));
    EXPECT_THAT(head, testing::HasSubstr("Content-Length: 299000"));
    EXPECT_TRUE(answer.substr(bodyAt + 4) == media.substr(1000)) << "body differs";

    std::string whole = Exchange(port, "GET /videos/v1/seg%201.flv?source=vexa&vid=abc&state=0&start=0 HTTP/1.1\r\n\r\n");
    EXPECT_THAT(whole, testing::HasSubstr("Content-Length: 300000"));
}

TEST_F(EngineStandInTest, RefusesMissingFilesAndLinksLeavingTheCache)
{
    TempPrefix::WriteFile(prefix.Native("C:\\secret.txt"), "secret");
    for (const char* target : {"/videos/v1/none.flv?start=0", "/videos/../secret.txt?start=0",
                               "/videos/v1/..%2F..%2Fsecret.txt?start=0", "/other/v1/seg%201.flv?start=0"}) {
        std::string answer = Exchange(port, std::string("GET ") + target + " HTTP/1.1\r\n\r\n");
        EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 404")) << target;
        EXPECT_THAT(answer, testing::Not(testing::HasSubstr("secret"))) << target;
    }
    std::string beyond = Exchange(port, "GET /videos/v1/seg%201.flv?start=300001 HTTP/1.1\r\n\r\n");
    EXPECT_THAT(beyond, testing::StartsWith("HTTP/1.1 416"));
}

TEST_F(EngineStandInTest, ServesOnlyRegularFilesReachedWithoutLinks)
{
    const std::string cache = prefix.Native("C:\\Cache");
    TempPrefix::WriteFile(prefix.Native("C:\\outside\\secret.f4v"), "secret");
    ASSERT_EQ(0, ::symlink(prefix.Native("C:\\outside\\secret.f4v").c_str(), (cache + "/v1/linked.f4v").c_str()));
    ASSERT_EQ(0, ::symlink(prefix.Native("C:\\outside").c_str(), (cache + "/elsewhere").c_str()));
    ASSERT_EQ(0, ::symlink((cache + "/v1/seg 1.flv").c_str(), (cache + "/v1/inside.flv").c_str()));
    ASSERT_EQ(0, ::mkfifo((cache + "/v1/pipe.flv").c_str(), 0600));
    for (const char* target : {"/videos/v1/linked.f4v?start=0", "/videos/elsewhere/secret.f4v?start=0",
                               "/videos/v1/inside.flv?start=0", "/videos/v1?start=0", "/videos/v1/?start=0",
                               "/videos/?start=0", "/videos/v1/pipe.flv?start=0"}) {
        std::string answer = Exchange(port, std::string("GET ") + target + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(0u, answer.find("HTTP/1.1 404")) << target << ": " << answer.substr(0, 80);
        EXPECT_NE(std::string::npos, answer.find("Content-Length: 0\r\n")) << target;
        EXPECT_EQ(std::string::npos, answer.find("secret")) << target;
    }
    // The real file beside them is still served.
    EXPECT_EQ(0u, Exchange(port, "GET /videos/v1/seg%201.flv?start=299990 HTTP/1.1\r\n\r\n").find("HTTP/1.1 200"));
}

TEST_F(EngineStandInTest, ClosesConnectionsThatSendNoRequestHeadWithinAFewSeconds)
{
    const int silent = Connect(port);
    const int partial = Connect(port);
    ASSERT_GE(silent, 0);
    ASSERT_GE(partial, 0);
    send(partial, "GET /videos/v1/seg", 18, MSG_NOSIGNAL);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ClosedByPeer(silent, 10000));
    EXPECT_TRUE(ClosedByPeer(partial, 10000));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::seconds(2)) << "a peer gets a few seconds for its request";
    close(silent);
    close(partial);
}

TEST_F(EngineStandInTest, AFullHouseOfSilentConnectionsMakesRoomForARequest)
{
    // More silent connections than the engine keeps (256 under this test's descriptor limit).
    std::vector<int> silent;
    for (int i = 0; i < 300; ++i) {
        const int fd = Connect(port);
        ASSERT_GE(fd, 0) << i;
        silent.push_back(fd);
    }
    // A request is answered at once all the same: the oldest silent ones made room.
    const std::string answer = Exchange(port, "GET /videos/v1/seg%201.flv?start=299990 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(0u, answer.find("HTTP/1.1 200")) << answer.substr(0, 80);
    // The oldest ones, one for each connection past the cap (the request's own included), were
    // closed; their closes run on the serving threads, so they may land just after the answer.
    const size_t evicted = 300 - 256 + 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (size_t i = 0; i < evicted; ++i) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        EXPECT_TRUE(ClosedByPeer(silent[i], static_cast<int>(std::max<long long>(left.count(), 0)))) << i;
    }
    EXPECT_FALSE(ClosedByPeer(silent.back(), 0)) << "the newer silent ones still have their time";
    for (int fd : silent)
        close(fd);
}

// Connections that ask for an answer and never read it; each is asked for the file at target.
std::vector<int> NonReaders(int port, int count, const std::string& target)
{
    std::vector<int> fds;
    const std::string request = "GET " + target + " HTTP/1.1\r\n\r\n";
    for (int i = 0; i < count; ++i) {
        const int fd = Connect(port);
        if (fd < 0)
            break;
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    return fds;
}

// The body of an answer, or empty when it is not a whole 200 answer.
std::string WholeBody(const std::string& answer)
{
    const size_t bodyAt = answer.find("\r\n\r\n");
    if (answer.compare(0, 12, "HTTP/1.1 200") != 0 || bodyAt == std::string::npos)
        return std::string();
    const size_t lengthAt = answer.find("Content-Length: ");
    if (lengthAt == std::string::npos || lengthAt > bodyAt)
        return std::string();
    const std::string body = answer.substr(bodyAt + 4);
    return std::to_string(body.size()) == answer.substr(lengthAt + 16, answer.find("\r\n", lengthAt) - lengthAt - 16)
               ? body
               : std::string();
}

TEST_F(EngineStandInTest, AFullHouseOfUnreadAnswersMakesRoomForAReaderAndKeepsTheEnginesOwnPause)
{
    const std::string big(8 * 1024 * 1024, 'b');
    TempPrefix::WriteFile(prefix.Native("C:\\Cache\\v1\\big.flv"), big);
    // An answer the engine itself holds for a while after its first kilobyte: its connection
    // is the oldest in the house, yet no reader is behind on it.
    TempPrefix::WriteFile(prefix.Native("C:\\Cache\\v1\\seg 1.flv.pause"), "1000 1500");
    auto paused = std::async(std::launch::async, [this] {
        return Exchange(port, "GET /videos/v1/seg%201.flv?start=0 HTTP/1.1\r\n\r\n");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // More answers nobody reads than the engine keeps (256 under this test's descriptor limit).
    std::vector<int> unread = NonReaders(port, 300, "/videos/v1/big.flv?start=0");
    ASSERT_EQ(300u, unread.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A reader is served in full at once, and so is the paused answer once the engine goes on.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(WholeBody(Exchange(port, "GET /videos/v1/big.flv?start=8000000 HTTP/1.1\r\n\r\n")) ==
                big.substr(8000000))
        << "the reader got its whole answer";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_TRUE(WholeBody(paused.get()) == media) << "the engine's own pause is not a reader's stall";

    // The unread ones that made room were the first to be left waiting.
    EXPECT_TRUE(ClosedByPeer(unread.front(), 5000));
    for (int fd : unread)
        close(fd);
}

TEST_F(EngineStandInTest, AnAnswerNobodyReadsIsEndedAfterTheUnreadLimitAndASlowReaderIsNot)
{
    stop();
    setenv("VEXA_ENGINE_UNREAD_LIMIT_MS", "500", 1);
    start();
    unsetenv("VEXA_ENGINE_UNREAD_LIMIT_MS");
    port = ReadAnnouncedPort();
    ASSERT_GT(port, 0);
    TempPrefix::WriteFile(prefix.Native("C:\\Cache\\v1\\big.flv"), std::string(8 * 1024 * 1024, 'b'));

    std::vector<int> unread = NonReaders(port, 1, "/videos/v1/big.flv?start=0");
    std::vector<int> slow = NonReaders(port, 1, "/videos/v1/big.flv?start=0");
    ASSERT_EQ(1u, unread.size());
    ASSERT_EQ(1u, slow.size());
    // The slow reader takes a little every 100 ms for two seconds, four times the limit.
    const auto start = std::chrono::steady_clock::now();
    size_t taken = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        char buffer[16384];
        const ssize_t n = recv(slow.front(), buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0) << "the slow reader's answer was ended after " << taken << " bytes";
        taken += static_cast<size_t>(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(ClosedByPeer(unread.front(), 5000)) << "the unread answer was ended";
    close(unread.front());
    close(slow.front());
}

TEST_F(EngineStandInTest, KeepsAcceptingAfterTheProcessRanOutOfDescriptors)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' type checks open descriptors of their own to read memory, and report a
    // false fault when the process has none left.
    GTEST_SKIP() << "the sanitizer runtime needs descriptors this test takes away";
#endif
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
    rlimit lowered = saved;
    lowered.rlim_cur = 128;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lowered));
    // Connections until the process has no descriptor left: the last ones wait in the backlog
    // while the engine's accepts fail.
    std::vector<int> clients;
    for (int fd; (fd = Connect(port)) >= 0 && clients.size() < 1000;)
        clients.push_back(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
    for (int fd : clients)
        close(fd);
    EXPECT_GT(clients.size(), 10u);

    const std::string answer = Exchange(port, "GET /videos/v1/seg%201.flv?start=299990 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(0u, answer.find("HTTP/1.1 200")) << "the engine still serves: " << answer.substr(0, 80);
}

TEST_F(EngineStandInTest, RecordsItsCallsAndWithdrawsThePortOnStop)
{
    stop();
    test();
    EXPECT_EQ(-1, ReadAnnouncedPort());
    std::string calls = TempPrefix::ReadFile(platform::GetObjectsDir() + "/engine_calls");
    EXPECT_THAT(calls, testing::HasSubstr("init kernelDir=C:\\K\\ appDir=C:\\P\\ cacheDir=C:\\Cache\\ "
                                          "cacheSize=8589934593 offlineDir=C:\\K\\Offline\\"))
        << calls;
    EXPECT_THAT(calls, testing::HasSubstr("\nstop\ntest\n"));
    FreeLibrary(module);
    module = nullptr;
}

}  // namespace
