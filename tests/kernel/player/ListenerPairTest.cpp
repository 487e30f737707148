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

#include "kernel/acc/AccCommunication.h"
#include "kernel/acc/EngineExports.h"
#include "kernel/player/RefusalLog.h"
#include "kernel/player/RequestProcessSocket.h"
#include "kernel/player/Session.h"
#include "kernel/process/KernelClock.h"
#include "kernel/process/RemoveableSocketHandler.h"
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

std::string Packet(const std::string& text)
{
    return std::string(1, '\0') + BigEndian(static_cast<uint32_t>(text.size() + 4)) +
           BigEndian(static_cast<uint32_t>(text.size())) + text;
}

// A "StopLoad" command packet: the first packet a test player sends (answered with "StopLoadOK").
std::string StopLoadPacket()
{
    return Packet("<invoke name=\"StopLoad\" returntype=\"xml\"><arguments></arguments></invoke>");
}

int fakeNow = 0;
int FakeClock() { return fakeNow; }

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
        fakeNow = 1000;
        SetKernelClock(FakeClock);
        RefusalLog::Reset();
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
        sessions->Tick(fakeNow + Session::HeartbeatTimeoutMs);
        while (sessions->CloseOldestLeftConnection()) {
        }
        listeners->gate.CloseExpired(fakeNow + ConnectionGate::WaitLimitMs);
        for (int i = 0; i < 20; ++i)
            Pass();
        if (started)
            StopListeners(listeners);
        PumpUntil([this] { Pass(); }, [] { return !SocketHandlerGuard::Instance().HasSockets(); });
        unsetenv("VEXA_SITE_DOMAIN");
        unsetenv("VEXA_MAX_PACKET_BYTES");
        SetKernelClock(nullptr);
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
    // A player: connects to the session port, which makes its session, and sends a first packet;
    // true once it has the answer.
    bool ConnectPlayer(LoopbackClient*& player)
    {
        const int before = sessions->SessionCount();
        player = &Connect(SessionPort);
        player->Send(StopLoadPacket());
        return Pump([&] {
            player->Receive();
            return sessions->SessionCount() == before + 1 && player->received().find("StopLoadOK") != std::string::npos;
        });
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
    std::vector<std::string> pieces;  // sent one by one, with handler passes between them
    bool answered;
    bool stayOpen;
};

class PolicyTest : public FrontEndTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyTest, AnswersThePolicyRequest)
{
    const PolicyCase& c = GetParam();
    Start();
    LoopbackClient& client = Connect(c.sessionPort ? SessionPort : listeners->policyPort);
    for (const std::string& piece : c.pieces) {
        client.Send(piece);
        Pump([] { return false; }, 4);
    }
    if (c.stayOpen) {
        if (c.answered) {
            EXPECT_TRUE(Pump([&] {
                client.Receive();
                return client.received().size() >= ExpectedAnswer(SessionPort).size();
            }));
        }
        EXPECT_TRUE(StaysOpen(client));
    } else {
        EXPECT_TRUE(Pump([&] {
            client.Receive();
            return client.closed();
        }));
    }
    EXPECT_EQ(c.answered ? ExpectedAnswer(SessionPort) : "", client.received());
    // A session-port connection has its session from the start.
    EXPECT_EQ(c.sessionPort ? 1 : 0, sessions->SessionCount());
}

std::vector<std::string> OneBytePieces(const std::string& text)
{
    std::vector<std::string> pieces;
    for (char c : text)
        pieces.push_back(std::string(1, c));
    return pieces;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolicyTest,
    ::testing::Values(
        PolicyCase{"PolicyPortRequest", false, {PolicyRequest}, true, false},
        PolicyCase{"PolicyPortTrailingBytes", false, {PolicyRequest + "trailing"}, true, false},
        PolicyCase{"PolicyPortSplitRequest", false, {PolicyRequest.substr(0, 10), PolicyRequest.substr(10)}, true, false},
        PolicyCase{"PolicyPortOneByteAtATime", false, OneBytePieces(PolicyRequest), true, false},
        PolicyCase{"PolicyPortWithoutNulWaits", false, {PolicyRequest.substr(0, 22)}, false, true},
        PolicyCase{"PolicyPortOtherBytes", false, {"GET / HTTP/1.0\r\n\r\n"}, false, false},
        PolicyCase{"PolicyPortPrefixThenOther", false, {PolicyRequest.substr(0, 8), "x"}, false, false},
        PolicyCase{"SessionPortRequest", true, {PolicyRequest}, true, true},
        PolicyCase{"SessionPortTrailingBytes", true, {PolicyRequest + "trailing"}, true, true},
        PolicyCase{"SessionPortSplitRequest", true, {PolicyRequest.substr(0, 1), PolicyRequest.substr(1)}, true, true}),
    [](const ::testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

TEST_F(FrontEndTest, ASessionLivesFromTheConnectionUntilTheDisconnectIsSeenByAPass)
{
    Start();
    LoopbackClient& client = Connect(SessionPort);
    ASSERT_TRUE(Pump([&] { return sessions->SessionCount() == 1; }));  // connected, no packet yet
    EXPECT_TRUE(log.Contains("[new session "));
    client.Send(StopLoadPacket().substr(0, 3));
    Pump([] { return false; }, 10);
    client.Send(StopLoadPacket().substr(3));
    ASSERT_TRUE(Pump([&] {
        client.Receive();
        return client.received().find("StopLoadOK") != std::string::npos;
    }));
    sessions->Tick(fakeNow);
    EXPECT_EQ(1, sessions->SessionCount());
    client.Close();
    Pump([] { return false; }, 20);
    EXPECT_EQ(1, sessions->SessionCount());  // ended by the session pass, not by the socket
    sessions->Tick(fakeNow);
    EXPECT_EQ(0, sessions->SessionCount());
    EXPECT_EQ(0u, sessions->LeftConnectionCount());
}

TEST_F(FrontEndTest, AnEighthConnectionIsClosedAtOnceWhenSevenPlayersTalk)
{
    Start();
    std::vector<LoopbackClient*> players;
    for (int i = 0; i < SessionManager::MaxSessions; ++i) {
        players.push_back(nullptr);
        ASSERT_TRUE(ConnectPlayer(players.back()));
    }
    fakeNow += 60000;
    LoopbackClient& eighth = Connect(SessionPort);
    EXPECT_TRUE(Pump([&] {
        eighth.Receive();
        return eighth.closed();
    }, 20));
    EXPECT_EQ("", eighth.received());
    EXPECT_EQ(SessionManager::MaxSessions, sessions->SessionCount());
    EXPECT_TRUE(log.Contains("achieve to max session count"));
    EXPECT_TRUE(StaysOpen(*players[0]));
    // One that has already asked for the policy when it is accepted gets its answer first.
    LoopbackClient& asking = Connect(SessionPort);
    asking.Send(PolicyRequest);
    EXPECT_TRUE(Pump([&] {
        asking.Receive();
        return asking.closed();
    }, 20));
    EXPECT_EQ(ExpectedAnswer(SessionPort), asking.received());
    EXPECT_EQ(SessionManager::MaxSessions, sessions->SessionCount());
}

TEST_F(FrontEndTest, AConnectionThatSaysNothingGivesItsPlaceToANewOne)
{
    Start();
    std::vector<LoopbackClient*> players;
    for (int i = 0; i < SessionManager::MaxSessions - 2; ++i) {
        players.push_back(nullptr);
        ASSERT_TRUE(ConnectPlayer(players.back()));
    }
    LoopbackClient& mute = Connect(SessionPort);
    ASSERT_TRUE(Pump([&] { return sessions->SessionCount() == SessionManager::MaxSessions - 1; }));
    fakeNow += 1;
    LoopbackClient& later = Connect(SessionPort);
    ASSERT_TRUE(Pump([&] { return sessions->SessionCount() == SessionManager::MaxSessions; }));
    // Mute, but not for long enough: an eighth is refused.
    fakeNow += Session::MuteSessionMs - 2;
    LoopbackClient& early = Connect(SessionPort);
    EXPECT_TRUE(Pump([&] {
        early.Receive();
        return early.closed();
    }, 20));
    EXPECT_TRUE(StaysOpen(mute));
    // Then the one mute the longest gives way to a newcomer, here one asking for the policy.
    fakeNow += 1;
    LoopbackClient& asking = Connect(SessionPort);
    asking.Send(PolicyRequest);
    EXPECT_TRUE(Pump([&] {
        asking.Receive();
        mute.Receive();
        return asking.received() == ExpectedAnswer(SessionPort) && mute.closed();
    }));
    players.push_back(&asking);
    players.push_back(&later);
    Pump([&] {
        for (LoopbackClient* player : players)
            player->Receive();
        return false;
    }, 40);
    for (LoopbackClient* player : players)
        EXPECT_FALSE(player->closed());
    EXPECT_EQ(SessionManager::MaxSessions, sessions->SessionCount());
    EXPECT_TRUE(log.Contains("reason='service close, no byte from the player while the sessions were full'"));
    EXPECT_EQ(0u, sessions->LeftConnectionCount());
}

TEST_F(FrontEndTest, ASilentSessionEndsAfterItsTimeAndItsConnectionStaysOpen)
{
    Start();
    LoopbackClient& silent = Connect(SessionPort);
    ASSERT_TRUE(Pump([&] { return sessions->SessionCount() == 1; }));
    sessions->Tick(fakeNow + Session::HeartbeatIntervalMs);
    ASSERT_TRUE(Pump([&] {
        silent.Receive();
        return silent.received().find("name=\"Heartbeat\"") != std::string::npos;
    }));
    sessions->Tick(fakeNow + Session::HeartbeatTimeoutMs);
    EXPECT_EQ(0, sessions->SessionCount());
    EXPECT_TRUE(log.Contains("reason='service close, heartbeat timeout'"));
    // However long it stays, it is not closed while slots are free; its bytes are dropped, a
    // policy request is still answered.
    fakeNow += 600000;
    CloseIdleConnections(listeners, fakeNow);
    silent.Send(StopLoadPacket());
    EXPECT_TRUE(StaysOpen(silent));
    EXPECT_EQ(std::string::npos, silent.received().find("StopLoadOK"));
    silent.Send(PolicyRequest);
    EXPECT_TRUE(Pump([&] {
        silent.Receive();
        return silent.received().find(ExpectedAnswer(SessionPort)) != std::string::npos;
    }));
    EXPECT_EQ(1u, sessions->LeftConnectionCount());
}

TEST_F(FrontEndTest, ConnectionsLeftWithoutASessionAreClosedOldestFirstWhenSlotsRunShort)
{
    Start();
    std::vector<LoopbackClient*> left;
    for (int i = 0; i < SessionManager::MaxSessions; ++i) {
        left.push_back(&Connect(SessionPort));
        ASSERT_TRUE(Pump([&] { return sessions->SessionCount() == i + 1; }));
    }
    sessions->Tick(fakeNow + Session::HeartbeatTimeoutMs);
    ASSERT_EQ(static_cast<size_t>(SessionManager::MaxSessions), sessions->LeftConnectionCount());
    // Policy connections fill the gate, and new players take the sessions: the slots run short.
    for (size_t i = 0; i < ConnectionGate::MaxWaiting; ++i) {
        Connect(listeners->policyPort);
        Pump([] { return false; }, 2);
    }
    ASSERT_TRUE(Pump([&] { return listeners->gate.Count() == ConnectionGate::MaxWaiting; }));
    for (LoopbackClient* client : left)
        EXPECT_TRUE(StaysOpen(*client));
    for (int i = 0; i < SessionManager::MaxSessions; ++i) {
        Connect(SessionPort);
        ASSERT_TRUE(Pump([&] { return sessions->SessionCount() == i + 1; }));
    }
    const size_t limit = sockets::SocketHandler::MaxSockets - GlobalSocketHandler.GetReservedSlots();
    EXPECT_LE(GlobalSocketHandler.GetOpenCount() + ListenerPair::SpareSlots, limit);
    const size_t closed = SessionManager::MaxSessions - sessions->LeftConnectionCount();
    EXPECT_GT(closed, 0u);
    for (size_t i = 0; i < left.size(); ++i) {
        if (i < closed) {
            EXPECT_TRUE(Pump([&] {
                left[i]->Receive();
                return left[i]->closed();
            })) << i;
        } else {
            EXPECT_TRUE(StaysOpen(*left[i])) << i;
        }
    }
}

TEST_F(FrontEndTest, PolicyConnectionsThatShowNothingAreClosedAfterTheirTime)
{
    Start();
    LoopbackClient& policySilent = Connect(listeners->policyPort);
    LoopbackClient& policyHalf = Connect(listeners->policyPort);
    LoopbackClient& sessionSilent = Connect(SessionPort);
    ASSERT_TRUE(Pump([&] { return listeners->gate.Count() == 2 && sessions->SessionCount() == 1; }));
    policyHalf.Send(PolicyRequest.substr(0, 10));
    Pump([] { return false; }, 10);

    fakeNow += ConnectionGate::WaitLimitMs - 1;
    CloseIdleConnections(listeners, fakeNow);
    for (LoopbackClient* client : {&policySilent, &policyHalf, &sessionSilent})
        EXPECT_TRUE(StaysOpen(*client));
    fakeNow += 1;
    CloseIdleConnections(listeners, fakeNow);
    EXPECT_TRUE(Pump([&] {
        bool all = true;
        for (LoopbackClient* client : {&policySilent, &policyHalf}) {
            client->Receive();
            all = all && client->closed();
        }
        return all;
    }));
    EXPECT_EQ(0u, listeners->gate.Count());
    // A session's connection is not the gate's to close.
    EXPECT_TRUE(StaysOpen(sessionSilent));
    EXPECT_TRUE(log.Contains("no request within 3000 ms"));
}

TEST_F(FrontEndTest, ARequestThatArrivedIsAnsweredRatherThanEvictedToMakeRoom)
{
    Start();
    LoopbackClient& oldest = Connect(listeners->policyPort);
    ASSERT_TRUE(Pump([&] { return listeners->gate.Count() == 1; }));
    for (size_t i = 1; i < ConnectionGate::MaxWaiting; ++i) {
        Connect(listeners->policyPort);
        Pump([] { return false; }, 2);
    }
    ASSERT_TRUE(Pump([&] { return listeners->gate.Count() == ConnectionGate::MaxWaiting; }));
    // The request arrives, and before the kernel reads it a new connection needs the room.
    oldest.Send(PolicyRequest);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    LoopbackClient& newest = Connect(listeners->policyPort);
    EXPECT_TRUE(Pump([&] {
        oldest.Receive();
        return oldest.closed();
    }));
    EXPECT_EQ(ExpectedAnswer(SessionPort), oldest.received());
    EXPECT_TRUE(StaysOpen(newest));
    EXPECT_EQ(ConnectionGate::MaxWaiting, listeners->gate.Count());
    EXPECT_FALSE(log.Contains("to make room"));
}

TEST_F(FrontEndTest, AFloodOfIdleConnectionsNeverLocksOutPlayersOrThePolicyAnswer)
{
    Start();
    LoopbackClient* playing = nullptr;
    ASSERT_TRUE(ConnectPlayer(playing));
    // Far more idle connections than the handler has slots, to both ports, and junk.
    for (int i = 0; i < 90; ++i) {
        LoopbackClient& idle = Connect(i % 2 == 0 ? listeners->policyPort : SessionPort);
        if (i % 3 == 0)
            idle.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        if (i % 10 == 9)
            Pump([] { return false; }, 10);
    }
    Pump([] { return false; }, 20);
    EXPECT_LE(listeners->gate.Count(), ConnectionGate::MaxWaiting);
    // Silent ones hold their sessions for their time; junk ones lost theirs.
    EXPECT_LE(sessions->SessionCount(), SessionManager::MaxSessions);
    // Room is left for the engine fetches of every session.
    EXPECT_LE(GlobalSocketHandler.GetCount() + static_cast<size_t>(SessionManager::MaxSessions) * FetchSlotsPerSession,
              sockets::SocketHandler::MaxSockets);

    // The silent ones' time runs out while the player beats; then a new player gets a session.
    fakeNow += Session::HeartbeatTimeoutMs;
    playing->Send(Packet("<invoke name=\"Heartbeat\" returntype=\"xml\"><arguments><number>0</number></arguments></invoke>"));
    ASSERT_TRUE(Pump([&] { return log.Contains("player heartbeat time=0"); }));
    sessions->Tick(fakeNow);
    EXPECT_EQ(1, sessions->SessionCount());
    LoopbackClient* late = nullptr;
    EXPECT_TRUE(ConnectPlayer(late));
    LoopbackClient& asking = Connect(listeners->policyPort);
    asking.Send(PolicyRequest);
    EXPECT_TRUE(Pump([&] {
        asking.Receive();
        return asking.received() == ExpectedAnswer(SessionPort);
    }));
    EXPECT_TRUE(StaysOpen(*playing));
    // The junk wrote a bounded number of lines.
    const std::string text = log.Text();
    size_t lines = 0;
    for (size_t at = text.find("closing connection"); at != std::string::npos; at = text.find("closing connection", at + 1))
        ++lines;
    EXPECT_LE(lines, static_cast<size_t>(RefusalLog::LinesPerWindow));
}

TEST_F(FrontEndTest, AJunkFirstHeadClosesTheConnectionAndEndsItsSession)
{
    Start();
    LoopbackClient& junk = Connect(SessionPort);
    junk.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(Pump([&] {
        junk.Receive();
        return junk.closed();
    }));
    EXPECT_TRUE(log.Contains("packet body length 1163141167 is out of range"));
    EXPECT_TRUE(log.Contains("packet refused, closing the connection"));
    sessions->Tick(fakeNow);
    EXPECT_EQ(0, sessions->SessionCount());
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
    LoopbackClient* client = nullptr;
    ASSERT_TRUE(ConnectPlayer(client));
    client->Send(std::string(1, '\0') + BigEndian(GetParam().body) + BigEndian(0) + std::string(64, 'x'));
    EXPECT_TRUE(Pump([&] {
        client->Receive();
        return client->closed();
    }));
    EXPECT_TRUE(log.Contains("out of range"));
    EXPECT_TRUE(log.Contains("packet refused, closing the connection"));
    sessions->Tick(fakeNow);
    EXPECT_EQ(0, sessions->SessionCount());
}

TEST_P(BadHeadTest, AsTheFirstHeadClosesTheConnectionToo)
{
    setenv("VEXA_MAX_PACKET_BYTES", "1024", 1);
    Start();
    LoopbackClient& client = Connect(SessionPort);
    client.Send(std::string(1, '\0') + BigEndian(GetParam().body) + BigEndian(0) + std::string(64, 'x'));
    EXPECT_TRUE(Pump([&] {
        client.Receive();
        return client.closed();
    }));
    EXPECT_TRUE(log.Contains("packet refused, closing the connection"));
    sessions->Tick(fakeNow);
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
    LoopbackClient* client = nullptr;
    ASSERT_TRUE(ConnectPlayer(client));
    const int port = SessionPort;
    StopListeners(listeners);
    started = false;
    LoopbackClient late(port);
    EXPECT_FALSE(late.connected());
    EXPECT_TRUE(StaysOpen(*client));

    // Listening again serves the old connection's events too.
    Start();
    client->Close();
    Pump([] { return false; }, 20);
    sessions->Tick(fakeNow);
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

TEST(PlayerOutputTest, CommandsAreNotReadWhileTheQueuedOutputIsOverItsCap)
{
    fakeNow = 1000;
    SetKernelClock(FakeClock);
    int fds[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds));
    sockets::SocketHandler handler;
    RequestProcessSocket connection(handler);
    connection.AttachAccepted(fds[0]);
    const std::string reply(64 * 1024, 'r');
    while (connection.PendingOutput() <= RequestProcessSocket::MaxQueuedOutput) {
        EXPECT_FALSE(connection.ReadingPaused());
        connection.SendToPlayer(reply.data(), reply.size());
    }
    EXPECT_TRUE(connection.ReadingPaused()) << "the player does not read what it asked for";
    EXPECT_TRUE(connection.ReadingStopped());
    // The time it is not read is counted, so that it is not taken for the player's silence.
    fakeNow += 700;
    EXPECT_EQ(700, connection.HeldMs(fakeNow));
    // It reads: once the queue is below the resume mark, its commands are read again.
    std::vector<char> sink(1 << 20);
    size_t drained = 0;
    while (connection.PendingOutput() >= RequestProcessSocket::ResumeQueuedOutput) {
        EXPECT_TRUE(connection.ReadingPaused());
        const ssize_t n = ::recv(fds[1], sink.data(), sink.size(), 0);
        drained += n > 0 ? static_cast<size_t>(n) : 0;
        connection.OnWrite();
        ASSERT_LT(drained, 64u << 20);
    }
    EXPECT_FALSE(connection.ReadingPaused());
    fakeNow += 300;
    EXPECT_EQ(700, connection.HeldMs(fakeNow));
    // A hold of the session's own keeps it paused whatever the queue.
    connection.HoldReading(true);
    EXPECT_TRUE(connection.ReadingPaused());
    fakeNow += 50;
    connection.HoldReading(false);
    EXPECT_FALSE(connection.ReadingPaused());
    EXPECT_EQ(750, connection.HeldMs(fakeNow + 1000));
    ::close(fds[1]);
    SetKernelClock(nullptr);
}

}  // namespace
