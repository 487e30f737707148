#include "framework/Syn_HttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <thread>

#include "RecordingHandler.h"
#include "ScriptedServer.h"
#include "framework/ClientHandler.h"
#include "framework/HttpRequest.h"
#include "framework/HttpResponse.h"

using namespace framework;
using framework_testing::Connection;
using framework_testing::Recorder;
using framework_testing::ScriptedServer;

namespace {

std::vector<std::string> Exchange(const std::string& url, const std::string& response, std::vector<uint32_t> reads,
                                  const std::string& stopAt = "")
{
    ScriptedServer server([&response](Connection& connection, const std::string&) { connection.Send(response); });
    boost::asio::io_service io;
    auto recorder = boost::make_shared<Recorder>();
    recorder->reads = reads;
    recorder->stopAt = stopAt;
    auto request = HttpRequest::Create(url.empty() ? server.Url("/x") : url, "", -1, -1);
    recorder->client = HttpClient::Create(false, io, recorder, request);
    recorder->client->Start();
    std::vector<std::string> events = recorder->events;
    recorder->client.reset();
    return events;
}

TEST(SynHttpClientTest, ContentReadsServeBufferedBytesAndStopAtTheLength)
{
    auto events = Exchange("", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", {4, 100, 5});
    EXPECT_EQ((std::vector<std::string>{"connect ok", "write ok", "head ok 200", "content ok 0123 @0",
                                        "content ok 456789 @4", "down"}),
              events);
}

TEST(SynHttpClientTest, ContentRangeGivesTheOffset)
{
    auto events = Exchange("", "HTTP/1.1 206 P\r\nContent-Length: 3\r\nContent-Range: bytes 100-102/1000\r\n\r\nabc",
                           {3});
    EXPECT_EQ("content ok abc @100", events.at(3));
}

TEST(SynHttpClientTest, EarlyCloseHandsOutWhatCame)
{
    auto events = Exchange("", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf!", {10});
    EXPECT_EQ("content eof half! @0", events.at(3));
}

TEST(SynHttpClientTest, ZeroLengthEndsAtOnce)
{
    auto events = Exchange("", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", {10});
    EXPECT_EQ("down", events.at(3));
}

TEST(SynHttpClientTest, StopInsideACallbackEndsTheExchange)
{
    auto events = Exchange("", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", {3}, "head");
    EXPECT_EQ((std::vector<std::string>{"connect ok", "write ok", "head ok 200"}), events);
}

TEST(SynHttpClientTest, RequestSettingAndProxy)
{
    boost::asio::io_service io;
    auto recorder = boost::make_shared<Recorder>();
    auto request = HttpRequest::Create("http://h:81/x", "", -1, -1);
    auto client = HttpClient::Create(false, io, recorder, request);
    EXPECT_FALSE(client->SetRequest(boost::shared_ptr<HttpRequest>()));
    EXPECT_EQ(0, client->GetRemoteEndpoint().port());

    // The proxy is where the connection goes; the Host header names the origin.
    std::string seen;
    ScriptedServer proxy([&seen](Connection& connection, const std::string& head) {
        seen = head;
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    auto viaProxy = HttpRequest::Create("http://origin.invalid:81/x", "", -1, -1);
    viaProxy->SetProxy("127.0.0.1", proxy.port());
    recorder->reads = {2};
    recorder->client = HttpClient::Create(false, io, recorder, viaProxy);
    recorder->client->Start();
    EXPECT_THAT(seen, testing::StartsWith("GET http://origin.invalid:81/x HTTP/1.1\r\n"));
    EXPECT_EQ("content ok ok @0", recorder->events.at(3));
    EXPECT_EQ(proxy.port(), recorder->client->GetRemoteEndpoint().port());
    recorder->client.reset();
}

TEST(SynHttpClientTest, StoppedClientDoesNothing)
{
    boost::asio::io_service io;
    auto recorder = boost::make_shared<Recorder>();
    recorder->client = HttpClient::Create(false, io, recorder, HttpRequest::Create("http://127.0.0.1:1/", "", -1, -1));
    recorder->client->Stop();
    recorder->client->Start();
    recorder->client->SendRequest();
    recorder->client->ReadContent(5);
    recorder->client->ReadChunk();
    EXPECT_TRUE(recorder->events.empty());
    recorder->client.reset();
}

TEST(SynHttpClientTest, HandlerGoneMeansNoCallbacks)
{
    ScriptedServer server([](Connection& connection, const std::string&) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    boost::asio::io_service io;
    boost::shared_ptr<HttpClient> client;
    {
        auto recorder = boost::make_shared<Recorder>();
        client = HttpClient::Create(false, io, recorder, HttpRequest::Create(server.Url("/"), "", -1, -1));
    }
    ::testing::internal::CaptureStdout();
    client->Start();  // nothing to call: must simply return
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout()) << "no exception line";
    // It connected, but with nobody to report to it went no further: no request was written.
    EXPECT_EQ(server.port(), client->GetRemoteEndpoint().port());
    client.reset();
    std::vector<std::string> heads;
    for (int i = 0; i < 100 && heads.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        heads = server.Requests();
    }
    EXPECT_EQ(std::vector<std::string>{""}, heads) << "the connection closed without a request";
}

}  // namespace
