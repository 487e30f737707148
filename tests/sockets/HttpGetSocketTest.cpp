#include "sockets/HttpGetSocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sockets/SocketHandler.h"
#include "support/LoopbackClient.h"
#include "support/OneShotHttpServer.h"

using sockets::HttpGetSocket;
using sockets::SocketHandler;
using testing_support::OneShotHttpServer;
using testing_support::PumpUntil;

namespace {

class RecordingGet : public HttpGetSocket {
public:
    RecordingGet(SocketHandler& handler, const std::string& url) : HttpGetSocket(handler, url) {}
    void OnHeaderComplete() override { ++heads; }
    void OnContent() override { ++contents; }

    int heads = 0;
    int contents = 0;
};

bool Pump(SocketHandler& handler, const std::function<bool()>& done)
{
    return PumpUntil([&] { handler.Select(0, 5000); }, done);
}

TEST(HttpGetSocketTest, ReadsTheAnnouncedBodyAcrossBlocks)
{
    std::string body(3000, 'm');
    OneShotHttpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 3000\r\nX-Test:  yes \r\n\r\n" + body.substr(0, 1000),
                          body.substr(1000, 1500), body.substr(2500)});
    SocketHandler handler;
    RecordingGet get(handler, "http://127.0.0.1:" + std::to_string(server.port()) + "/videos/a/b.f4v?source=vexa&start=0");
    ASSERT_TRUE(handler.Add(&get));
    EXPECT_TRUE(Pump(handler, [&] { return get.contents == 1; }));
    EXPECT_EQ(1, get.heads);
    EXPECT_EQ(200, get.GetStatus());
    EXPECT_EQ(3000u, get.GetContentLength());
    EXPECT_EQ("yes", get.GetHeader("x-test"));
    EXPECT_TRUE(get.Complete());
    EXPECT_EQ(body, get.GetContent());
    // The handler closes a complete response and leaves it; OnContent does not run again.
    EXPECT_TRUE(Pump(handler, [&] { return handler.GetCount() == 0; }));
    EXPECT_EQ(1, get.contents);
    EXPECT_EQ(0u, server.request.rfind("GET /videos/a/b.f4v?source=vexa&start=0 HTTP/1.1\r\n", 0));
    EXPECT_THAT(server.request, testing::HasSubstr("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"));
}

TEST(HttpGetSocketTest, AConnectionThatClosesEarlyReportsContentOnceWithoutCompleting)
{
    OneShotHttpServer server({"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nabc"});
    SocketHandler handler;
    RecordingGet get(handler, "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
    handler.Add(&get);
    EXPECT_TRUE(Pump(handler, [&] { return get.contents == 1; }));
    EXPECT_FALSE(get.Complete());
    EXPECT_EQ("abc", get.GetContent());
}

TEST(HttpGetSocketTest, ARefusedConnectionReportsContentWithNoData)
{
    int port = testing_support::FreeLoopbackPort();
    SocketHandler handler;
    RecordingGet get(handler, "http://127.0.0.1:" + std::to_string(port) + "/x");
    handler.Add(&get);
    EXPECT_TRUE(Pump(handler, [&] { return get.contents == 1; }));
    EXPECT_EQ(0, get.heads);
    EXPECT_EQ(0u, handler.GetCount());
}

TEST(HttpGetSocketTest, AnOversizedHeadIsDropped)
{
    std::string head = "HTTP/1.1 200 OK\r\n";
    while (head.size() <= HttpGetSocket::MaxHeadBytes)
        head += "X-Padding: " + std::string(1000, 'p') + "\r\n";
    OneShotHttpServer server({head});
    SocketHandler handler;
    RecordingGet get(handler, "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
    handler.Add(&get);
    EXPECT_TRUE(Pump(handler, [&] { return get.contents == 1; }));
    EXPECT_EQ(0, get.heads);
}

// How the body ends: chunked framing wins over a length (and is decoded); a body whose end no one
// can tell is refused before the head is reported.
struct FramingCase {
    const char* name;
    std::vector<std::string> blocks;  // sent in turn, then the connection closes
    int heads;
    bool complete;
    std::string content;
};

void PrintTo(const FramingCase& c, std::ostream* out) { *out << c.name; }

class HttpGetFramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(HttpGetFramingTest, ReportsTheBodyOnce)
{
    const FramingCase& c = GetParam();
    OneShotHttpServer server(c.blocks);
    SocketHandler handler;
    RecordingGet get(handler, "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
    handler.Add(&get);
    EXPECT_TRUE(Pump(handler, [&] { return get.contents == 1 && handler.GetCount() == 0; }));
    EXPECT_EQ(c.heads, get.heads);
    EXPECT_EQ(c.complete, get.Complete());
    EXPECT_EQ(c.content, get.GetContent());
    EXPECT_EQ(1, get.contents);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpGetFramingTest,
    ::testing::Values(
        FramingCase{"Chunked",
                    {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n6;x=y\r\n world\r\n0\r\n\r\n"},
                    1, true, "hello world"},
        FramingCase{"ChunkedWinsOverALength",
                    {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
                    1, true, "hello"},
        FramingCase{"ChunkedCutShort", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"}, 1, false,
                    "hel"},
        FramingCase{"ChunkedMalformed", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n"},
                    1, false, "hello"},
        FramingCase{"ConflictingLengths", {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde"}, 0,
                    false, ""},
        FramingCase{"LengthNotDigits", {"HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabc"}, 0, false, ""},
        FramingCase{"OtherTransferCoding", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nabc"}, 0, false, ""},
        FramingCase{"RepeatedEqualLengths", {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc"},
                    1, true, "abc"}),
    [](const ::testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

struct BadUrlCase {
    const char* name;
    const char* url;
};

class HttpGetBadUrlTest : public ::testing::TestWithParam<BadUrlCase> {};

TEST_P(HttpGetBadUrlTest, NeverConnects)
{
    SocketHandler handler;
    RecordingGet get(handler, GetParam().url);
    EXPECT_TRUE(get.CloseAndDelete());
    handler.Add(&get);
    handler.Select(0, 0);
    EXPECT_EQ(1, get.contents);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpGetBadUrlTest,
                         ::testing::Values(BadUrlCase{"HeaderInjection", "http://127.0.0.1:1/a\r\nX-Evil: 1"},
                                           BadUrlCase{"Space", "http://127.0.0.1:1/a b"},
                                           BadUrlCase{"NotHttp", "ftp://127.0.0.1/a"},
                                           BadUrlCase{"BadPort", "http://127.0.0.1:99999/a"},
                                           BadUrlCase{"NamedHost", "http://example.invalid/a"},
                                           BadUrlCase{"NoHost", "http:///a"}),
                         [](const ::testing::TestParamInfo<BadUrlCase>& info) { return info.param.name; });

}  // namespace
