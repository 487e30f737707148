#include "sockets/SocketHandler.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "ListeningServer.h"
#include "sockets/Ipv4Address.h"
#include "sockets/ListenSocket.h"
#include "sockets/TcpSocket.h"
#include "support/LoopbackClient.h"

using sockets::Ipv4Address;
using sockets::ListenSocket;
using sockets::SocketHandler;
using sockets::TcpSocket;
using testing_support::LoopbackClient;
using testing_support::PumpUntil;

namespace {

// What the test's connections did; reset by each test.
struct Record {
    int accepted = 0;
    int disconnected = 0;
    int destroyed = 0;
    std::vector<TcpSocket*> live;
};
Record record;

class EchoSocket : public TcpSocket {
public:
    explicit EchoSocket(SocketHandler& handler) : TcpSocket(handler) { record.live.push_back(this); }
    ~EchoSocket() override
    {
        ++record.destroyed;
        for (auto& p : record.live) {
            if (p == this)
                p = nullptr;
        }
    }
    void OnAccept() override { ++record.accepted; }
    void OnDisconnect() override { ++record.disconnected; }
    void OnRawData(const char* bytes, size_t count) override { SendBuf(bytes, count); }
};

// Sends a large block as soon as it is accepted.
class FloodSocket : public EchoSocket {
public:
    explicit FloodSocket(SocketHandler& handler) : EchoSocket(handler) {}
    void OnAccept() override
    {
        EchoSocket::OnAccept();
        std::string block(8 * 1024 * 1024, 'x');
        SendBuf(block.data(), block.size());
    }
};

// Sends a large block it hands over, then small copied pieces, all on accept.
class HandOverSocket : public EchoSocket {
public:
    explicit HandOverSocket(SocketHandler& handler) : EchoSocket(handler) {}
    void OnAccept() override
    {
        EchoSocket::OnAccept();
        std::string first(3 * 1024 * 1024, 'a');
        first.back() = 'A';
        SendBuf(std::move(first));
        SendBuf("b", 1);
        SendBuf(std::string(1000, 'c'));
    }
};

// Closes itself from inside its own callback.
class QuitterSocket : public EchoSocket {
public:
    explicit QuitterSocket(SocketHandler& handler) : EchoSocket(handler) {}
    void OnRawData(const char* bytes, size_t count) override
    {
        SendBuf(bytes, count);
        SetCloseAndDelete();
        // Still valid until the handler's pass is over.
        SendBuf("!", 1);
    }
};

// Echoes, and closes every other connection.
class KillerSocket : public EchoSocket {
public:
    explicit KillerSocket(SocketHandler& handler) : EchoSocket(handler) {}
    void OnRawData(const char* bytes, size_t count) override
    {
        SendBuf(bytes, count);
        for (TcpSocket* other : record.live) {
            if (other != nullptr && other != this)
                other->SetCloseAndDelete();
        }
    }
};

// Collects what arrives and pauses itself when it first holds PauseAt bytes or more.
class PausingSocket : public EchoSocket {
public:
    static constexpr size_t PauseAt = 1000;
    explicit PausingSocket(SocketHandler& handler) : EchoSocket(handler) {}
    void OnRawData(const char* bytes, size_t count) override
    {
        const bool below = received.size() < PauseAt;
        received.append(bytes, count);
        if (below && received.size() >= PauseAt)
            PauseReading(true);
    }
    std::string received;
};

// Each test's server starts with a fresh record.
template <class X>
struct Server : ListeningServer<X> {
    Server() { record = Record(); }
};

TEST(SocketHandlerTest, EchoesOnManyConnectionsAtOnce)
{
    Server<EchoSocket> server;
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 40; ++i) {
        clients.emplace_back(new LoopbackClient(server.port));
        ASSERT_TRUE(clients.back()->connected());
        clients.back()->Send("hello " + std::to_string(i));
        // Keep within the listener's backlog of 20.
        if (i % 10 == 9)
            server.Pump([&] { return record.accepted == i + 1; });
    }
    bool all = server.Pump([&] {
        for (size_t i = 0; i < clients.size(); ++i) {
            clients[i]->Receive();
            if (clients[i]->received() != "hello " + std::to_string(i))
                return false;
        }
        return true;
    });
    EXPECT_TRUE(all);
    EXPECT_EQ(40, record.accepted);
    EXPECT_EQ(41u, server.handler.GetCount());

    for (auto& client : clients)
        client->Close();
    EXPECT_TRUE(server.Pump([] { return record.disconnected == 40; }));
    EXPECT_EQ(40, record.destroyed);
    EXPECT_EQ(1u, server.handler.GetCount());
}

TEST(SocketHandlerTest, PeerVanishingMidSendEndsTheConnectionOnce)
{
    Server<FloodSocket> server;
    LoopbackClient client(server.port);
    ASSERT_TRUE(server.Pump([&] {
        client.Receive();
        return client.received().size() > 1000;
    }));
    // The rest of the 8 MiB is still queued when the peer resets; no SIGPIPE may end the test.
    client.Close(true);
    EXPECT_TRUE(server.Pump([] { return record.disconnected == 1; }));
    for (int i = 0; i < 10; ++i)
        server.Pass();
    EXPECT_EQ(1, record.disconnected);
    EXPECT_EQ(1, record.destroyed);
}

TEST(SocketHandlerTest, HandedOverAndCopiedSendsKeepTheirOrder)
{
    Server<HandOverSocket> server;
    LoopbackClient client(server.port);
    std::string expected(3 * 1024 * 1024, 'a');
    expected.back() = 'A';
    expected += "b" + std::string(1000, 'c');
    EXPECT_TRUE(server.Pump([&] {
        client.Receive();
        return client.received().size() >= expected.size();
    }));
    EXPECT_TRUE(client.received() == expected) << client.received().size();
}

TEST(SocketHandlerTest, HoldsAtMost64SocketsAndClosesTheRest)
{
    Server<EchoSocket> server;
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 70; ++i) {
        clients.emplace_back(new LoopbackClient(server.port));
        if (i % 10 == 9)
            server.Pump([&] { return record.accepted + record.destroyed == i + 1; });
    }
    EXPECT_EQ(63, record.accepted);  // the listener is the 64th
    EXPECT_EQ(64u, server.handler.GetCount());
    int refused = 0;
    server.Pump([&] {
        refused = 0;
        for (auto& client : clients) {
            client->Receive();
            refused += client->closed() ? 1 : 0;
        }
        return refused == 7;
    });
    EXPECT_EQ(7, refused);

    // Room made by a closed connection is used by the next one.
    clients[0]->Close();
    ASSERT_TRUE(server.Pump([] { return record.disconnected == 1; }));
    LoopbackClient late(server.port);
    late.Send("late");
    EXPECT_TRUE(server.Pump([&] {
        late.Receive();
        return late.received() == "late";
    }));
}

TEST(SocketHandlerTest, ReservedSlotsAreLeftForReservedAdds)
{
    Server<EchoSocket> server;
    server.handler.SetReservedSlots(4);
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.emplace_back(new LoopbackClient(server.port));
        if (i % 10 == 9)
            server.Pump([&] { return record.accepted + record.destroyed == i + 1; });
    }
    server.Pump([&] { return record.accepted + record.destroyed == 64; });
    EXPECT_EQ(59, record.accepted);  // 64, less the listener and the four reserved
    EXPECT_EQ(60u, server.handler.GetCount());

    // A reserved add still finds room, up to the handler's cap; a plain one does not.
    std::vector<std::unique_ptr<TcpSocket>> outgoing;
    for (int i = 0; i < 5; ++i)
        outgoing.emplace_back(new TcpSocket(server.handler));
    EXPECT_FALSE(server.handler.Add(outgoing[0].get()));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(server.handler.AddReserved(outgoing[i].get())) << i;
    EXPECT_FALSE(server.handler.AddReserved(outgoing[4].get()));
    EXPECT_EQ(64u, server.handler.GetCount());

    // One not taken over yet can be withdrawn; it then holds no slot.
    EXPECT_TRUE(server.handler.Withdraw(outgoing[3].get()));
    EXPECT_FALSE(server.handler.Withdraw(outgoing[3].get()));
    EXPECT_EQ(63u, server.handler.GetCount());
    server.Pass();
    EXPECT_FALSE(server.handler.Withdraw(outgoing[0].get()));  // taken over by the pass
}

// Connects clients that send at once, all before the server's next wake-up.
std::vector<std::unique_ptr<LoopbackClient>> WaitingClients(int port, int count, const std::string& says)
{
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < count; ++i) {
        clients.emplace_back(new LoopbackClient(port));
        EXPECT_TRUE(clients.back()->connected());
        clients.back()->Send(says);
    }
    // The connections and their bytes are in the backlog when the next Select starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return clients;
}

TEST(SocketHandlerTest, OneWakeUpTakesTheWholeBacklogAndReadsWhatEachSent)
{
    Server<EchoSocket> server;
    server.Pass();  // the listener joins
    auto clients = WaitingClients(server.port, 20, "hi");  // the listener's backlog is 20
    server.handler.Select(1, 0);
    EXPECT_EQ(20, record.accepted);
    // Each was answered in that same wake-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (size_t i = 0; i < clients.size(); ++i) {
        clients[i]->Receive();
        EXPECT_EQ("hi", clients[i]->received()) << i;
    }
}

TEST(SocketHandlerTest, AConnectionClosedWhileItIsAcceptedHoldsNoSlot)
{
    Server<QuitterSocket> server;
    server.Pass();
    auto clients = WaitingClients(server.port, 10, "bye");
    server.handler.Select(1, 0);
    EXPECT_EQ(10, record.disconnected);
    EXPECT_EQ(10, record.destroyed);
    EXPECT_EQ(1u, server.handler.GetCount()) << "only the listener";
    for (auto& client : clients) {
        EXPECT_TRUE(PumpUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }, [&] {
            client->Receive();
            return client->closed();
        }));
        EXPECT_EQ("bye", client->received());
    }
}

TEST(SocketHandlerTest, APausedSocketReadsNothingUntilResumedButStillSeesItsEnd)
{
    Server<PausingSocket> server;
    LoopbackClient client(server.port);
    ASSERT_TRUE(server.Pump([] { return record.accepted == 1; }));
    PausingSocket* socket = static_cast<PausingSocket*>(record.live[0]);
    client.Send(std::string(PausingSocket::PauseAt, 'a'));
    ASSERT_TRUE(server.Pump([&] { return socket->ReadingPaused(); }));
    const size_t held = socket->received.size();
    client.Send(std::string(5000, 'b'));
    for (int i = 0; i < 20; ++i)
        server.Pass();
    EXPECT_EQ(held, socket->received.size());

    socket->PauseReading(false);
    EXPECT_TRUE(server.Pump([&] { return socket->received.size() == PausingSocket::PauseAt + 5000; }));

    // Paused again: what the peer sent before it closed waits, and so does its end.
    socket->PauseReading(true);
    client.Send("tail");
    client.Close();
    for (int i = 0; i < 20; ++i)
        server.Pass();
    EXPECT_EQ(0, record.disconnected);
    socket->PauseReading(false);
    EXPECT_TRUE(server.Pump([] { return record.disconnected == 1; }));
    EXPECT_EQ(PausingSocket::PauseAt + 5000 + 4, socket->received.size());
}

TEST(SocketHandlerTest, APausedSocketStillSeesAReset)
{
    Server<PausingSocket> server;
    LoopbackClient client(server.port);
    ASSERT_TRUE(server.Pump([] { return record.accepted == 1; }));
    client.Send(std::string(PausingSocket::PauseAt, 'a'));
    ASSERT_TRUE(server.Pump([&] { return record.live[0] != nullptr && record.live[0]->ReadingPaused(); }));
    client.Close(true);
    EXPECT_TRUE(server.Pump([] { return record.disconnected == 1; }));
}

TEST(SocketHandlerTest, ASocketClosedInsideItsOwnCallbackIsDeletedAfterIt)
{
    Server<QuitterSocket> server;
    LoopbackClient client(server.port);
    client.Send("bye");
    EXPECT_TRUE(server.Pump([&] {
        client.Receive();
        return client.closed();
    }));
    EXPECT_EQ("bye", client.received());
    EXPECT_EQ(1, record.disconnected);
    EXPECT_EQ(1, record.destroyed);
    EXPECT_EQ(1u, server.handler.GetCount());
}

TEST(SocketHandlerTest, ASocketClosedByAnotherCallbackGetsNoMoreEvents)
{
    Server<KillerSocket> server;
    LoopbackClient first(server.port);
    LoopbackClient second(server.port);
    ASSERT_TRUE(server.Pump([] { return record.accepted == 2; }));
    // Whichever reads first closes the other, perhaps in the very pass where the other is readable.
    first.Send("x");
    second.Send("y");
    EXPECT_TRUE(server.Pump([&] {
        first.Receive();
        second.Receive();
        return (first.closed() || second.closed()) && first.received().size() + second.received().size() == 1;
    }));
    EXPECT_EQ(1, record.destroyed);
    EXPECT_EQ(1, record.disconnected);
}

TEST(SocketHandlerTest, WakeupEndsARunningSelectFromAnotherThread)
{
    Server<EchoSocket> server;
    auto started = std::chrono::steady_clock::now();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.handler.Wakeup();
    });
    server.handler.Select(30, 0);
    waker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(SocketHandlerTest, AFailedBindLeavesTheListenerReadyForAnotherPort)
{
    SocketHandler handler;
    ListenSocket<EchoSocket> taken(handler);
    ASSERT_EQ(0, taken.Bind(Ipv4Address("127.0.0.1", 0), "tcp"));
    ListenSocket<EchoSocket> listener(handler);
    // SO_REUSEADDR does not let two sockets listen on one port.
    EXPECT_EQ(-1, listener.Bind(Ipv4Address("127.0.0.1", static_cast<uint16_t>(taken.GetPort())), "tcp"));
    EXPECT_EQ(-1, listener.GetSocket());
    EXPECT_EQ(-1, listener.Bind(Ipv4Address("127.0.0.1", 0), "udp"));
    EXPECT_EQ(0, listener.Bind(Ipv4Address("127.0.0.1", 0), "tcp"));
    EXPECT_NE(0, listener.GetPort());
}

}  // namespace

namespace {

// Every descriptor the process may still open, taken until released (the soft limit lowered to
// a few above those in use, and restored afterwards).
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        taken_.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest + 8);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; taken_.front() >= 0 && (fd = ::fcntl(taken_.front(), F_DUPFD_CLOEXEC, 0)) >= 0;)
            taken_.push_back(fd);
    }
    ~DescriptorsUsedUp() { Release(); }
    void Release()
    {
        for (int fd : taken_) {
            if (fd >= 0)
                ::close(fd);
        }
        taken_.clear();
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

}  // namespace

TEST(SocketHandlerTest, AListenerOutOfDescriptorsBacksOffInsteadOfSpinningAndAcceptsLater)
{
    Server<EchoSocket> server;
    server.Pass();
    LoopbackClient client(server.port);  // waits in the backlog
    ASSERT_TRUE(client.connected());
    DescriptorsUsedUp full;

    // Every accept fails while nothing is free: the listener must leave the handler asleep.
    int wakeUps = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end)
        wakeUps += server.handler.Select(0, 20000) > 0 ? 1 : 0;
    EXPECT_EQ(0, record.accepted);
    EXPECT_GT(server.listener.AcceptFailures(), 0);
    // Backing off 50, 100, 200 ms...: a handful of wake-ups, where a spinning listener makes
    // hundreds or thousands.
    EXPECT_LE(wakeUps, 10);

    full.Release();
    ASSERT_TRUE(server.Pump([] { return record.accepted == 1; }));
    EXPECT_EQ(0, server.listener.AcceptFailures());
    ASSERT_TRUE(client.Send("back"));
    ASSERT_TRUE(server.Pump([&] {
        client.Receive();
        return client.received() == "back";
    }));
}
