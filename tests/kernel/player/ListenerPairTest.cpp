#include "kernel/player/ListenerPair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "kernel/acc/EngineExports.h"
#include "kernel/player/SessionManager.h"
#include "kernel/process/KernelServer.h"
#include "kernel/process/SessionHost.h"
#include "kernel/process/SocketHandlerGuard.h"
#include "platform/FileMapping.h"
#include "support/LoopbackClient.h"
#include "tests/kernel/KernelLogCapture.h"

using testing_support::FreeLoopbackPort;
using testing_support::LoopbackClient;
using testing_support::PumpUntil;

namespace {

const std::string PolicyRequest("<policy-file-request/>\0", 23);

std::string ExpectedAnswer(int port)
{
    const std::string p = std::to_string(port);
    return "<cross-domain-policy><allow-access-from domain=\"site.test\" to-ports=\"" + p +
           "\"/><allow-access-from domain=\"*.site.test\" to-ports=\"" + p + "\"/></cross-domain-policy>" +
           std::string(1, '\0');
}

std::string BigEndian(uint32_t value)
{
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                       static_cast<char>(value)};
}

// A socket that listens on 127.0.0.1:port without allowing reuse, as another program would.
class PortHolder {
public:
    explicit PortHolder(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        held_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 1) == 0;
    }
    ~PortHolder() { ::close(fd_); }
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

class FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VEXA_SITE_DOMAIN", "site.test", 1);
        unsetenv("VEXA_MAX_PACKET_BYTES");
        kernel = KernelServer::Instance();
        listeners = kernel->listeners;
        sessions = kernel->sessionHost->sessionManager;
        listeners->policyPort = FreeLoopbackPort();
    }

    void TearDown() override
    {
        clients.clear();
        for (int i = 0; i < 20; ++i)
            Pass();
        sessions->Tick(0);
        if (started)
            StopListeners(listeners);
        PumpUntil([this] { Pass(); }, [] { return !SocketHandlerGuard::Instance().HasSockets(); });
        unsetenv("VEXA_SITE_DOMAIN");
        unsetenv("VEXA_MAX_PACKET_BYTES");
    }

    void Start(int sessionPort = 0)
    {
        SessionPort = sessionPort != 0 ? sessionPort : FreeLoopbackPort();
        StartListeners(listeners);
        started = true;
    }

    void Pass() { SocketHandlerGuard::Instance().Select(0, 5000); }
    bool Pump(const std::function<bool()>& done, int passes = 500) { return PumpUntil([this] { Pass(); }, done, passes); }

    LoopbackClient& Connect(int port)
    {
        clients.emplace_back(new LoopbackClient(port));
        EXPECT_TRUE(clients.back()->connected());
        return *clients.back();
    }

    // Lets the handler run a while; true when the client is still open afterwards.
    bool StaysOpen(LoopbackClient& client)
    {
        Pump([&] {
            client.Receive();
            return client.closed();
        }, 40);
        return !client.closed();
    }

    KernelLogCapture log;
    KernelServer* kernel = nullptr;
    ListenerPair* listeners = nullptr;
    SessionManager* sessions = nullptr;
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    bool started = false;
};

struct PolicyCase {
    const char* name;
    bool sessionPort;
    std::string sent;
    bool answered;
    bool stayOpen;
};

class PolicyTest : public FrontEndTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyTest, AnswersThePolicyRequest)
{
    const PolicyCase& c = GetParam();
    Start();
    LoopbackClient& client = Connect(c.sessionPort ? SessionPort : listeners->policyPort);
    client.Send(c.sent);
    if (c.stayOpen) {
        EXPECT_TRUE(Pump([&] {
            client.Receive();
            return client.received().size() >= ExpectedAnswer(SessionPort).size();
        }));
        EXPECT_TRUE(StaysOpen(client));
    } else {
        EXPECT_TRUE(Pump([&] {
            client.Receive();
            return client.closed();
        }));
    }
    EXPECT_EQ(c.answered ? ExpectedAnswer(SessionPort) : "", client.received());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyTest,
    ::testing::Values(PolicyCase{"PolicyPortRequest", false, PolicyRequest, true, false},
                      PolicyCase{"PolicyPortTrailingBytes", false, PolicyRequest + "trailing", true, false},
                      PolicyCase{"PolicyPortSplitRequest", false, PolicyRequest.substr(0, 10), false, false},
                      PolicyCase{"PolicyPortWithoutNul", false, PolicyRequest.substr(0, 22), false, false},
                      PolicyCase{"PolicyPortOtherBytes", false, "GET / HTTP/1.0\r\n\r\n", false, false},
                      PolicyCase{"SessionPortRequest", true, PolicyRequest, true, true},
                      PolicyCase{"SessionPortTrailingBytes", true, PolicyRequest + "trailing", true, true}),
    [](const ::testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

TEST_F(FrontEndTest, ASessionLivesFromConnectUntilTheDisconnectIsSeenByAPass)
{
    Start();
    LoopbackClient& client = Connect(SessionPort);
    ASSERT_TRUE(Pump([&] { return sessions->SessionCount() == 1; }));
    sessions->Tick(0);
    EXPECT_EQ(1, sessions->SessionCount());
    client.Close();
    Pump([] { return false; }, 20);
    EXPECT_EQ(1, sessions->SessionCount());  // ended by the session pass, not by the socket
    sessions->Tick(0);
    EXPECT_EQ(0, sessions->SessionCount());
    EXPECT_TRUE(log.Contains("[new session "));
}

TEST_F(FrontEndTest, AnEighthConnectionIsClosedAtOnce)
{
    Start();
    for (int i = 0; i < SessionManager::MaxSessions; ++i)
        Connect(SessionPort);
    ASSERT_TRUE(Pump([&] { return sessions->SessionCount() == SessionManager::MaxSessions; }));
    LoopbackClient& eighth = Connect(SessionPort);
    EXPECT_TRUE(Pump([&] {
        eighth.Receive();
        return eighth.closed();
    }));
    EXPECT_EQ(SessionManager::MaxSessions, sessions->SessionCount());
    EXPECT_TRUE(log.Contains("achieve to max session count"));
    EXPECT_TRUE(StaysOpen(*clients[0]));
}

struct BadHeadCase {
    const char* name;
    uint32_t body;
};

class BadHeadTest : public FrontEndTest, public ::testing::WithParamInterface<BadHeadCase> {};

TEST_P(BadHeadTest, ClosesTheConnectionAndEndsTheSession)
{
    setenv("VEXA_MAX_PACKET_BYTES", "1024", 1);
    Start();
    LoopbackClient& client = Connect(SessionPort);
    ASSERT_TRUE(Pump([&] { return sessions->SessionCount() == 1; }));
    const std::string good = "<invoke name=\"StopLoad\"><arguments/></invoke>";
    client.Send(std::string(1, '\0') + BigEndian(static_cast<uint32_t>(good.size() + 4)) +
                BigEndian(static_cast<uint32_t>(good.size())) + good);
    client.Send(std::string(1, '\0') + BigEndian(GetParam().body) + BigEndian(0) + std::string(64, 'x'));
    EXPECT_TRUE(Pump([&] {
        client.Receive();
        return client.closed();
    }));
    EXPECT_TRUE(log.Contains("out of range"));
    EXPECT_TRUE(log.Contains("packet refused, closing the connection"));
    sessions->Tick(0);
    EXPECT_EQ(0, sessions->SessionCount());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadHeadTest,
                         ::testing::Values(BadHeadCase{"BelowFour", 3}, BadHeadCase{"Zero", 0},
                                           BadHeadCase{"Negative", 0x80000000u}, BadHeadCase{"MinusOne", 0xFFFFFFFFu},
                                           BadHeadCase{"AboveTheCap", 1025}),
                         [](const ::testing::TestParamInfo<BadHeadCase>& info) { return info.param.name; });

TEST_F(FrontEndTest, TheSessionListenerTakesTheNextPortWhenItsOwnIsTaken)
{
    // The usual 11300 and 11301 when they are free; another free pair otherwise.
    int first = 11300;
    std::unique_ptr<PortHolder> holder(new PortHolder(first));
    if (!holder->held() || !PortHolder(first + 1).held()) {
        for (int tries = 0; tries < 50; ++tries) {
            first = FreeLoopbackPort();
            if (first >= 65535)
                continue;
            holder.reset(new PortHolder(first));
            if (holder->held() && PortHolder(first + 1).held())
                break;
        }
    }
    ASSERT_TRUE(holder->held());
    Start(first);
    EXPECT_EQ(first + 1, SessionPort);
    LoopbackClient& client = Connect(first + 1);
    EXPECT_TRUE(Pump([&] { return sessions->SessionCount() == 1; }));
    client.Send(PolicyRequest);
    EXPECT_TRUE(Pump([&] {
        client.Receive();
        return client.received() == ExpectedAnswer(first + 1);
    }));
}

TEST_F(FrontEndTest, TheSessionPortSearchStopsAt65535)
{
    PortHolder last(65535);
    if (!last.held())
        GTEST_SKIP() << "port 65535 is in use";
    Start(65535);
    EXPECT_EQ(0, SessionPort);
    EXPECT_TRUE(log.Contains("no session port could be bound from 65535 to 65535"));
}

TEST_F(FrontEndTest, StopListenersClosesBothPortsAndKeepsConnections)
{
    Start();
    LoopbackClient& client = Connect(SessionPort);
    ASSERT_TRUE(Pump([&] { return sessions->SessionCount() == 1; }));
    const int port = SessionPort;
    StopListeners(listeners);
    started = false;
    LoopbackClient late(port);
    EXPECT_FALSE(late.connected());
    EXPECT_TRUE(StaysOpen(client));

    // Listening again serves the old connection's events too.
    Start();
    client.Close();
    Pump([] { return false; }, 20);
    sessions->Tick(0);
    EXPECT_EQ(0, sessions->SessionCount());
}

TEST_F(FrontEndTest, WakingTheKernelThreadEndsItsSelectAtOnce)
{
    Start();
    ASSERT_TRUE(SocketHandlerGuard::Instance().HasSockets());
    const auto started = std::chrono::steady_clock::now();
    std::thread kernelThread([] { SocketHandlerGuard::Instance().Select(60, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WakeKernelThread();
    kernelThread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

struct EnginePortCase {
    const char* name;
    int mappingBytes;  // 0: no mapping
    uint16_t port;
    bool read;
};

class EnginePortTest : public ::testing::TestWithParam<EnginePortCase> {};

TEST_P(EnginePortTest, ReadsThePortOnlyFromALongEnoughMapping)
{
    testing_support::TempPrefix prefix;
    const EnginePortCase& c = GetParam();
    HANDLE mapping = nullptr;
    if (c.mappingBytes > 0) {
        mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     static_cast<DWORD>(c.mappingBytes), EnginePortMappingName);
        ASSERT_NE(nullptr, mapping);
        unsigned char* view = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_NE(nullptr, view);
        std::memset(view, 0xAA, static_cast<size_t>(c.mappingBytes));
        if (c.mappingBytes >= 14) {
            view[12] = static_cast<unsigned char>(c.port & 0xFF);
            view[13] = static_cast<unsigned char>(c.port >> 8);
        }
        UnmapViewOfFile(view);
    }
    int port = DefaultEnginePort;
    EXPECT_EQ(c.read, ReadEnginePort(port));
    EXPECT_EQ(c.read ? c.port : DefaultEnginePort, port);
    if (mapping != nullptr)
        CloseHandle(mapping);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnginePortTest,
                         ::testing::Values(EnginePortCase{"NoMapping", 0, 0, false},
                                           EnginePortCase{"ThirteenBytes", 13, 0, false},
                                           EnginePortCase{"FourteenBytes", 14, 0x1234, true},
                                           EnginePortCase{"Page", 4096, 45678, true},
                                           EnginePortCase{"PortZero", 64, 0, true}),
                         [](const ::testing::TestParamInfo<EnginePortCase>& info) { return info.param.name; });

}  // namespace
