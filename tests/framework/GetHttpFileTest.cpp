#include "framework/GetHttpFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>

#include <boost/asio/post.hpp>

#include "ScriptedServer.h"
#include "framework/FrameworkError.h"
#include "framework/HttpClient.h"
#include "framework/IOServicePool.h"
#include "support/TempPrefix.h"

using namespace framework;
using framework_testing::Connection;
using framework_testing::PythonHttpServer;
using framework_testing::ScriptedServer;

namespace {

struct Result {
    int reports = 0;
    std::string body;
    boost::system::error_code error;
};

// One download with the blocking client on the caller's thread, or with the asynchronous client
// on a pool's I/O service (started and stopped on that service's thread).
Result Download(const std::string& url, const std::function<void(GetHttpFile&)>& configure = nullptr,
                bool async = false)
{
    Result result;
    DownloadCallback callback = [&result](IOBuffer body, const boost::system::error_code& error) {
        ++result.reports;
        result.body = body.ToString();
        result.error = error;
    };
    if (!async) {
        boost::asio::io_service io;
        boost::shared_ptr<GetHttpFile> file = GetHttpFile::Create(io);
        if (configure)
            configure(*file);
        file->Start(url, "", false, -1, -1, callback);
        file->Stop();
        return result;
    }
    IOServicePool pool(1);
    pool.Start();
    boost::shared_ptr<boost::asio::io_service> service = pool.GetIoService();
    boost::shared_ptr<GetHttpFile> file = GetHttpFile::Create(*service);
    if (configure)
        configure(*file);
    std::promise<void> reported;
    boost::asio::post(*service, [&] {
        file->Start(url, "", true, -1, -1, [&](IOBuffer body, const boost::system::error_code& error) {
            callback(body, error);
            reported.set_value();
        });
    });
    EXPECT_EQ(std::future_status::ready, reported.get_future().wait_for(std::chrono::seconds(60)));
    boost::asio::post(*service, [file] { file->Stop(); });
    pool.Stop();  // every completion still queued runs first: a second report would show
    return result;
}

const bool Kinds[] = {false, true};

const char* KindName(bool async) { return async ? "asynchronous client" : "blocking client"; }

std::string Head(const std::string& statusLine, const std::string& headers)
{
    return "HTTP/1.1 " + statusLine + "\r\n" + headers + "\r\n";
}

struct ResponseCase {
    const char* name;
    std::string response;   // sent whole, then the connection closes
    std::string body;       // expected report
    boost::system::error_code error;
};

void PrintTo(const ResponseCase& c, std::ostream* out) { *out << c.name; }

class DownloadResponseTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(DownloadResponseTest, ReportsOnce)
{
    const ResponseCase& c = GetParam();
    ScriptedServer server([&c](Connection& connection, const std::string&) { connection.Send(c.response); });
    for (bool async : Kinds) {
        SCOPED_TRACE(KindName(async));
        Result result = Download(server.Url("/file"), nullptr, async);
        EXPECT_EQ(1, result.reports);
        EXPECT_EQ(c.error, result.error) << result.error.message();
        EXPECT_EQ(c.body.size(), result.body.size());
        EXPECT_TRUE(c.body == result.body);
    }
}

const boost::system::error_code Ok;

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadResponseTest,
    ::testing::Values(
        ResponseCase{"Length", Head("200 OK", "Content-Length: 5\r\n") + "hello", "hello", Ok},
        ResponseCase{"LengthZero", Head("200 OK", "Content-Length: 0\r\n"), "", Ok},
        ResponseCase{"LengthNotDigits", Head("200 OK", "Content-Length: 12a\r\n") + "x", "", error::bad_content_length},
        ResponseCase{"LengthSigned", Head("200 OK", "Content-Length: +5\r\n") + "hello", "", error::bad_content_length},
        ResponseCase{"Truncated", Head("200 OK", "Content-Length: 100\r\n") + std::string(60, 't'), "",
                     boost::asio::error::eof},
        ResponseCase{"PartialRange",
                     Head("206 Partial Content", "Content-Length: 4\r\nContent-Range: bytes 100-103/1000\r\n") + "abcd",
                     "abcd", Ok},
        ResponseCase{"ToTheEnd", Head("200 OK", "") + "read until close", "read until close", Ok},
        ResponseCase{"Chunked",
                     Head("200 OK", "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n1\r\n \r\n5\r\nworld\r\n0\r\n\r\n",
                     "hello world", Ok},
        ResponseCase{"ChunkedGarbage", Head("200 OK", "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\nzz\r\n", "",
                     error::bad_chunk},
        ResponseCase{"ChunkedMissingCrLf", Head("200 OK", "Transfer-Encoding: chunked\r\n") + "5\r\nhelloXX0\r\n\r\n",
                     "", error::bad_chunk},
        ResponseCase{"ChunkedTruncated", Head("200 OK", "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n5\r\nwo", "",
                     error::truncated_body},
        ResponseCase{"ChunkedEndsInSizeLine", Head("200 OK", "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n5", "",
                     error::truncated_body},
        ResponseCase{"ChunkedOverflow", Head("200 OK", "Transfer-Encoding: chunked\r\n") + "10000000000000005\r\nabc",
                     "", error::bad_chunk},
        ResponseCase{"ChunkedOverCap", Head("200 OK", "Transfer-Encoding: chunked\r\n") + "a00000\r\nabc", "",
                     error::body_too_large},
        ResponseCase{"NotFound", Head("404 Not Found", "Content-Length: 3\r\n") + "no!", "", error::unexpected_status},
        ResponseCase{"ServerError", Head("500 Internal Server Error", "Content-Length: 0\r\n"), "",
                     error::unexpected_status},
        ResponseCase{"NoContent", Head("204 No Content", ""), "", error::unexpected_status},
        ResponseCase{"RedirectWithoutLocation", Head("302 Found", "Content-Length: 0\r\n"), "", error::bad_redirect},
        ResponseCase{"RedirectWithControlCharacter", Head("302 Found", "Location: /a\x01" "b\r\n"), "",
                     error::bad_redirect},
        ResponseCase{"RedirectToBadPort", Head("302 Found", "Location: http://127.0.0.1:70000/x\r\n"), "",
                     error::bad_port},
        ResponseCase{"Unparsable", "HTTP/1.1 200\r\n\r\nbody", "", error::bad_response},
        ResponseCase{"HeadTooLarge", Head("200 OK", "X-Big: " + std::string(70000, 'h') + "\r\n"), "",
                     error::head_too_large},
        ResponseCase{"ClosedBeforeHead", "HTTP/1.1 200 OK\r\n", "", boost::asio::error::eof},
        // Chunked framing wins over a length, whatever the length says or where it stands.
        ResponseCase{"ChunkedWithLength",
                     Head("200 OK", "Content-Length: 16\r\nTransfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n",
                     "hello", Ok},
        ResponseCase{"ChunkedWithBadLength",
                     Head("200 OK", "Transfer-Encoding: Chunked\r\nContent-Length: x\r\n") + "5\r\nhello\r\n0\r\n\r\n",
                     "hello", Ok},
        ResponseCase{"ConflictingLengths", Head("200 OK", "Content-Length: 5\r\nContent-Length: 11\r\n") + "hello world",
                     "", error::conflicting_length},
        ResponseCase{"RepeatedEqualLengths", Head("200 OK", "Content-Length: 5\r\ncontent-length: 5\r\n") + "hello",
                     "hello", Ok},
        ResponseCase{"OtherTransferCoding", Head("200 OK", "Transfer-Encoding: gzip, chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n",
                     "", error::unsupported_coding},
        ResponseCase{"ChunkedTwice", Head("200 OK", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") +
                                         "5\r\nhello\r\n0\r\n\r\n",
                     "", error::unsupported_coding},
        // A status line the old pattern took seconds over (and threw on) is simply unparsed.
        ResponseCase{"HostileStatusLine", "HTTP/1.1 200 " + std::string(30000, ' ') + "!\r\n\r\n", "",
                     error::bad_response},
        ResponseCase{"StatusLineWithTrailingBlanks", "HTTP/1.1 200 OK  \t\r\nContent-Length: 2\r\n\r\nok", "ok",
                     Ok}),
    [](const ::testing::TestParamInfo<ResponseCase>& info) { return info.param.name; });

TEST(GetHttpFileTest, ContentLengthAtTheCap)
{
    const std::string big(MaxBodyBytes - 1, 'B');
    struct Case {
        const char* length;
        std::string body;
        boost::system::error_code error;
    } cases[] = {{"10485759", big, Ok}, {"10485760", "", error::body_too_large}};
    for (const Case& c : cases) {
        ScriptedServer server([&big, &c](Connection& connection, const std::string&) {
            connection.Send(Head("200 OK", std::string("Content-Length: ") + c.length + "\r\n") + big + "B");
        });
        for (bool async : Kinds) {
            Result result = Download(server.Url("/big"), nullptr, async);
            EXPECT_EQ(1, result.reports) << c.length << " " << KindName(async);
            EXPECT_EQ(c.error, result.error) << c.length << " " << KindName(async);
            EXPECT_TRUE(c.body == result.body) << c.length << " " << KindName(async);
        }
    }
}

TEST(GetHttpFileTest, HeadAndBodySplitAcrossReads)
{
    const std::string responses[] = {
        Head("200 OK", "Content-Length: 10\r\n") + "0123456789",
        Head("200 OK", "Transfer-Encoding: chunked\r\n") + "4;x=y\r\n0123\r\n6\r\n456789\r\n0\r\n\r\n"};
    for (const std::string& response : responses) {
        ScriptedServer server([&response](Connection& connection, const std::string&) {
            connection.SendInPieces(response, 3);
        });
        for (bool async : Kinds) {
            SCOPED_TRACE(KindName(async));
            Result result = Download(server.Url("/"), nullptr, async);
            EXPECT_EQ(1, result.reports);
            EXPECT_FALSE(result.error) << result.error.message();
            EXPECT_EQ("0123456789", result.body);
        }
    }
}

TEST(GetHttpFileTest, ChunkedBodyInManySmallPiecesDoesNotRecurse)
{
    // 200000 one-byte chunks: a client that nested a call per chunk would run out of stack.
    std::string wire;
    std::string expected;
    for (int i = 0; i < 200000; ++i) {
        char c = static_cast<char>('a' + i % 26);
        wire += "1\r\n";
        wire += c;
        wire += "\r\n";
        expected += c;
    }
    wire += "0\r\n\r\n";
    ScriptedServer server([&wire](Connection& connection, const std::string&) {
        connection.Send(Head("200 OK", "Transfer-Encoding: chunked\r\n") + wire);
    });
    for (bool async : Kinds) {
        SCOPED_TRACE(KindName(async));
        Result result = Download(server.Url("/"), nullptr, async);
        EXPECT_EQ(1, result.reports);
        EXPECT_FALSE(result.error);
        EXPECT_TRUE(expected == result.body);
    }
}

TEST(GetHttpFileTest, StalledServerTimesOut)
{
    struct Case {
        const char* name;
        std::string sent;  // before the server falls silent
    } cases[] = {{"NoHead", ""},
                 {"HalfHead", "HTTP/1.1 200 OK\r\nContent-"},
                 {"HalfBody", Head("200 OK", "Content-Length: 10\r\n") + "abc"},
                 {"HalfChunk", Head("200 OK", "Transfer-Encoding: chunked\r\n") + "5\r\nab"},
                 {"BodyToTheEnd", Head("200 OK", "") + "abc"}};
    for (const Case& c : cases) {
        ScriptedServer server([&c](Connection& connection, const std::string&) {
            connection.Send(c.sent);
            connection.WaitForClose();
        });
        for (bool async : Kinds) {
            SCOPED_TRACE(std::string(c.name) + " " + KindName(async));
            auto shortLimits = [](GetHttpFile& file) { file.timeouts = framework_testing::ShortTimeouts(300); };
            Result result = Download(server.Url("/"), shortLimits, async);
            EXPECT_EQ(1, result.reports);
            EXPECT_EQ(boost::system::error_code(error::timed_out), result.error);
            EXPECT_EQ("", result.body);
        }
    }
}

TEST(GetHttpFileTest, RefusedConnectionAndBadUrlReportOnce)
{
    int port;
    {
        ScriptedServer closed([](Connection&, const std::string&) {});
        port = closed.port();
    }
    struct Case {
        std::string url;
        boost::system::error_code error;
    } cases[] = {{"http://127.0.0.1:" + std::to_string(port) + "/x", boost::asio::error::connection_refused},
                 {"", error::bad_url},
                 {"/x", error::bad_url},
                 {"http://h/a\r\nX: y", error::bad_url},
                 {"http://127.0.0.1:0/", error::bad_url},
                 {"http://127.0.0.1:99999/", error::bad_url}};
    for (const Case& c : cases) {
        for (bool async : Kinds) {
            Result result = Download(c.url, nullptr, async);
            EXPECT_EQ(1, result.reports) << c.url << " " << KindName(async);
            EXPECT_EQ(c.error, result.error) << c.url << " " << KindName(async);
        }
    }
}

TEST(GetHttpFileTest, RedirectsAbsoluteAndRelative)
{
    ScriptedServer target([](Connection& connection, const std::string& request) {
        if (request.compare(0, 12, "GET /final?x") == 0)
            connection.Send(Head("200 OK", "Content-Length: 4\r\n") + "done");
        else
            connection.Send(Head("404 Not Found", "Content-Length: 0\r\n"));
    });
    ScriptedServer server([&target](Connection& connection, const std::string& request) {
        if (request.compare(0, 9, "GET /one ") == 0)
            connection.Send(Head("301 Moved", "Location: /two/path\r\nContent-Length: 0\r\n"));
        else
            connection.Send(Head("302 Found", "Location: http://localhost:" + std::to_string(target.port()) +
                                                  "/final?x=1\r\nContent-Length: 0\r\n"));
    });
    for (bool async : Kinds) {
        SCOPED_TRACE(KindName(async));
        size_t before = server.Requests().size();
        size_t targetBefore = target.Requests().size();
        Result result = Download(server.Url("/one"), [](GetHttpFile& file) {
            file.cookie = "session=1";
            file.userAgent = "Agent/2";
        }, async);
        EXPECT_EQ(1, result.reports);
        EXPECT_FALSE(result.error) << result.error.message();
        EXPECT_EQ("done", result.body);

        std::vector<std::string> first = server.Requests();
        ASSERT_EQ(before + 2, first.size());
        EXPECT_THAT(first[before + 1], testing::StartsWith("GET /two/path HTTP/1.1\r\n"));
        EXPECT_THAT(first[before + 1], testing::HasSubstr("Cookie: session=1\r\n"));  // same host keeps it
        std::vector<std::string> second = target.Requests();
        ASSERT_EQ(targetBefore + 1, second.size());
        EXPECT_THAT(second.back(), testing::HasSubstr("Host: localhost:" + std::to_string(target.port()) + "\r\n"));
        EXPECT_THAT(second.back(), testing::Not(testing::HasSubstr("Cookie")));  // another host does not get it
        EXPECT_THAT(second.back(), testing::HasSubstr("User-Agent: Agent/2\r\n"));
    }
}

TEST(GetHttpFileTest, RedirectLoopStopsAtTheCap)
{
    ScriptedServer server([](Connection& connection, const std::string&) {
        connection.Send(Head("302 Found", "Location: /again\r\nContent-Length: 0\r\n"));
    });
    for (bool async : Kinds) {
        SCOPED_TRACE(KindName(async));
        size_t before = server.Requests().size();
        Result result = Download(server.Url("/"), nullptr, async);
        EXPECT_EQ(1, result.reports);
        EXPECT_EQ(boost::system::error_code(error::too_many_redirects), result.error);
        EXPECT_EQ(before + 1 + MaxRedirects, server.Requests().size());
    }
}

TEST(GetHttpFileTest, StoppedDownloaderNeverReports)
{
    boost::asio::io_service io;
    boost::shared_ptr<GetHttpFile> file = GetHttpFile::Create(io);
    int reports = 0;
    file->Start("", "", false, -1, -1, [&reports](IOBuffer, const boost::system::error_code&) { ++reports; });
    EXPECT_EQ(1, reports);
    file->Stop();
    IOBuffer bytes("late");
    boost::system::error_code ok;
    file->OnReadContent(ok, bytes, 0);
    file->OnDown();
    EXPECT_EQ(1, reports);
}

TEST(GetHttpFileTest, FromPythonHttpServer)
{
    testing_support::TempDir folder;
    std::mt19937 random(3);
    std::string content(1 << 20, '\0');
    for (char& c : content)
        c = static_cast<char>(random());
    testing_support::TempPrefix::WriteFile(folder.dir() + "/media.bin", content);
    PythonHttpServer server(folder.dir());
    ASSERT_NE(0, server.port());
    std::string base = "http://127.0.0.1:" + std::to_string(server.port());

    for (bool async : Kinds) {
        SCOPED_TRACE(KindName(async));
        Result found = Download(base + "/media.bin", nullptr, async);
        EXPECT_EQ(1, found.reports);
        EXPECT_FALSE(found.error) << found.error.message();
        EXPECT_TRUE(content == found.body);

        Result missing = Download(base + "/none.bin", nullptr, async);
        EXPECT_EQ(1, missing.reports);
        EXPECT_EQ(boost::system::error_code(error::unexpected_status), missing.error);
    }
}

}  // namespace
