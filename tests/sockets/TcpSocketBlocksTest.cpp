// A connection's bytes in shared pooled blocks: read into them without a copy, queued for
// sending as shares of them, or counted without being read at all.
#include "sockets/TcpSocket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ListeningServer.h"
#include "sockets/BlockPool.h"
#include "sockets/HttpGetSocket.h"
#include "sockets/SocketHandler.h"
#include "support/LoopbackClient.h"
#include "support/OneShotHttpServer.h"

using sockets::BlockPool;
using sockets::BlockRef;
using sockets::HttpGetSocket;
using sockets::SocketHandler;
using sockets::TcpSocket;
using testing_support::LoopbackClient;
using testing_support::OneShotHttpServer;
using testing_support::PumpUntil;

namespace {

// The pool of the connections a test accepts; set before they are.
BlockPool* testPool = nullptr;

// Bytes a consumer kept as a share of the block they arrived in, and what they were then.
struct Kept {
    BlockRef block;
    const char* bytes;
    std::string copy;
};

// What the test's accepted connection saw; it outlives the connection, which the handler deletes.
struct Outcome {
    std::string received;
    size_t counted = 0;
    std::vector<Kept> kept;
    int calls = 0;
    int ownBuffer = 0;
    bool ended = false;
};
Outcome outcome;

// Reads into the test pool and keeps every other block it is handed as a share.
class KeepingSocket : public TcpSocket {
public:
    explicit KeepingSocket(SocketHandler& handler) : TcpSocket(handler) { UseBlockPool(testPool); }
    void OnRawData(const char* bytes, size_t count) override
    {
        outcome.received.append(bytes, count);
        const BlockRef& block = ReceivedBlock();
        if (block.empty()) {
            ++outcome.ownBuffer;
            return;
        }
        EXPECT_TRUE(block.Holds(bytes, count));
        if (outcome.calls++ % 2 == 0)
            outcome.kept.push_back(Kept{block, bytes, std::string(bytes, count)});
    }
    void OnDisconnect() override { outcome.ended = true; }
};

// Counts what arrives without reading it.
class DiscardingSocket : public TcpSocket {
public:
    explicit DiscardingSocket(SocketHandler& handler) : TcpSocket(handler) { SetDiscardInput(true); }
    void OnRawData(const char* bytes, size_t count) override
    {
        EXPECT_EQ(nullptr, bytes);
        outcome.counted += count;
    }
    void OnDisconnect() override { outcome.ended = true; }
};

// On accept: a copied head, shares of the test's blocks and a copied tail, sent corked.
std::vector<BlockRef> blocksToSend;
class SharingSocket : public TcpSocket {
public:
    explicit SharingSocket(SocketHandler& handler) : TcpSocket(handler) {}
    void OnAccept() override
    {
        Cork();
        SendBuf("head", 4);
        for (const BlockRef& block : blocksToSend)
            SendBlock(block, 1, block.capacity() - 2);  // all but the first and last byte
        Send(std::string("tail"));
        Uncork();
    }
};

// Each test's server starts with a fresh outcome; large transfers take many passes.
template <class X>
struct Server : ListeningServer<X> {
    Server() : ListeningServer<X>(2000) { outcome = Outcome(); }
};

std::string Pattern(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

TEST(TcpSocketBlocksTest, ReadsIntoPooledBlocksAndNeverOverwritesAKeptShare)
{
    BlockPool pool(TcpSocket::ReadBlockSize, 64);
    testPool = &pool;
    Server<KeepingSocket> server;
    LoopbackClient client(server.port);
    const std::string sent = Pattern(400 * 1000);
    for (size_t at = 0; at < sent.size(); at += 7000)
        client.Send(sent.substr(at, 7000));
    client.Close();
    ASSERT_TRUE(server.Pump([] { return outcome.ended; }));
    EXPECT_TRUE(outcome.received == sent);
    ASSERT_FALSE(outcome.kept.empty());
    for (const Kept& kept : outcome.kept)
        EXPECT_EQ(kept.copy, std::string(kept.bytes, kept.copy.size()));
    // Blocks nobody kept were filled again, so the pool holds only the kept ones.
    EXPECT_LE(pool.InUse(), outcome.kept.size());
    EXPECT_EQ(0, outcome.ownBuffer);
    outcome = Outcome();
    EXPECT_EQ(0u, pool.InUse());
    testPool = nullptr;
}

TEST(TcpSocketBlocksTest, WithThePoolExhaustedTheSocketReadsIntoItsOwnBuffer)
{
    BlockPool pool(TcpSocket::ReadBlockSize, 2);
    testPool = &pool;
    Server<KeepingSocket> server;
    LoopbackClient client(server.port);
    const std::string sent = Pattern(300 * 1000);
    client.Send(sent);
    client.Close();
    ASSERT_TRUE(server.Pump([] { return outcome.ended; }));
    EXPECT_TRUE(outcome.received == sent) << "nothing is lost or held up";
    EXPECT_GT(outcome.ownBuffer, 0);
    outcome = Outcome();
    testPool = nullptr;
}

TEST(TcpSocketBlocksTest, SharesAreSentInOrderWithCopiesAndGoBackOnceSent)
{
    BlockPool pool(TcpSocket::ReadBlockSize, 300);
    std::string expected = "head";
    for (int i = 0; i < 300; ++i) {
        BlockRef block = pool.Take();
        const std::string bytes = Pattern(block.capacity()).substr(0, block.capacity() - 1) + static_cast<char>('0' + i % 10);
        std::copy(bytes.begin(), bytes.end(), block.data());
        expected += bytes.substr(1, bytes.size() - 2);
        blocksToSend.push_back(block);
    }
    expected += "tail";
    Server<SharingSocket> server;
    LoopbackClient client(server.port);
    ASSERT_TRUE(server.Pump([&] { return server.handler.GetCount() == 2; }));
    blocksToSend.clear();
    // About 5 MB: more than the network takes before the client reads, so shares stay queued.
    EXPECT_GT(pool.InUse(), 0u);
    ASSERT_TRUE(server.Pump([&] {
        client.Receive();
        return client.received().size() >= expected.size();
    }));
    EXPECT_TRUE(client.received() == expected);
    EXPECT_TRUE(server.Pump([&] { return pool.InUse() == 0; }));
}

TEST(TcpSocketBlocksTest, ADiscardingSocketCountsWhatArrivesWithoutReadingIt)
{
    Server<DiscardingSocket> server;
    LoopbackClient client(server.port);
    client.Send(Pattern(250 * 1000));
    client.Close();
    ASSERT_TRUE(server.Pump([] { return outcome.ended; }));
    EXPECT_EQ(250u * 1000, outcome.counted);
}

// Notes where each body block came from.
class BlockCheckingGet : public HttpGetSocket {
public:
    BlockCheckingGet(SocketHandler& handler, const std::string& url) : HttpGetSocket(handler, url) {}
    void OnData(const char* bytes, size_t count) override
    {
        if (bytes == nullptr)
            ++nulls;
        else if (ReceivedBlock().Holds(bytes, count))
            ++inBlock;
        else
            ++elsewhere;
        if (bytes != nullptr)
            body.append(bytes, count);
        total += count;
        HttpGetSocket::OnData(bytes, count);
    }
    void OnContent() override { done = true; }

    std::string body;
    size_t total = 0;
    int inBlock = 0;
    int nulls = 0;
    int elsewhere = 0;
    bool done = false;
};

TEST(TcpSocketBlocksTest, AnAnswersBodyIsPassedWhereItWasReadFromTheHeadsBlockOn)
{
    BlockPool pool(TcpSocket::ReadBlockSize, 16);
    const std::string body = Pattern(50000);
    OneShotHttpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + body.substr(0, 100),
                              body.substr(100, 30000), body.substr(30100)});
    SocketHandler handler;
    BlockCheckingGet get(handler, "http://127.0.0.1:" + std::to_string(server.port()) + "/a");
    get.UseBlockPool(&pool);
    handler.Add(&get);
    ASSERT_TRUE(PumpUntil([&] { handler.Select(0, 5000); }, [&] { return get.done; }));
    EXPECT_TRUE(get.body == body);
    EXPECT_GT(get.inBlock, 1);
    EXPECT_EQ(0, get.elsewhere);
    EXPECT_EQ(0, get.nulls);
}

TEST(TcpSocketBlocksTest, ADiscardedBodyIsCountedButOnlyItsFirstBytesAreRead)
{
    const std::string body = Pattern(200000);
    OneShotHttpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + body.substr(0, 100),
                              body.substr(100, 100000), body.substr(100100)});
    SocketHandler handler;
    BlockCheckingGet get(handler, "http://127.0.0.1:" + std::to_string(server.port()) + "/a");
    get.SetDiscardBody(true);
    handler.Add(&get);
    ASSERT_TRUE(PumpUntil([&] { handler.Select(0, 5000); }, [&] { return get.done; }));
    EXPECT_EQ(body.size(), get.total);
    EXPECT_TRUE(get.Complete());
    EXPECT_EQ(body.substr(0, 100), get.body) << "the bytes that came with the head are real";
    EXPECT_GT(get.nulls, 0);
}

}  // namespace
