#include "framework/Asyn_HttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include "RecordingHandler.h"
#include "ScriptedServer.h"
#include "framework/GetHttpFile.h"
#include "framework/HttpRequest.h"
#include "framework/IOServicePool.h"

using namespace framework;
using framework_testing::Connection;
using framework_testing::Recorder;
using framework_testing::ScriptedServer;

namespace {

struct AsyncRun {
    std::vector<std::string> events;
    bool clientReleased;
};

// Runs one exchange with the asynchronous client on a one-thread pool until every completion has
// run; the recorder drives it. configure may set stopAt, reads or readChunks.
AsyncRun RunAsync(const std::string& url, const std::function<void(Recorder&)>& configure,
                  const std::function<void(boost::shared_ptr<HttpClient>, boost::asio::io_service&)>& during = nullptr)
{
    IOServicePool pool(1);
    pool.Start();
    boost::shared_ptr<boost::asio::io_service> service = pool.GetIoService();
    auto recorder = boost::make_shared<Recorder>();
    configure(*recorder);
    boost::weak_ptr<HttpClient> watch;
    {
        boost::shared_ptr<HttpClient> client =
            HttpClient::Create(true, *service, recorder, HttpRequest::Create(url, "", -1, -1),
                               framework_testing::ShortTimeouts(10000));
        watch = client;
        recorder->client = client;
        boost::asio::post(*service, [client] { client->Start(); });
        if (during)
            during(client, *service);
    }
    pool.Stop();
    AsyncRun run{recorder->events, false};
    recorder->client.reset();
    run.clientReleased = watch.expired();
    return run;
}

TEST(AsynHttpClientTest, NumericHostConnectsWithoutResolving)
{
    ScriptedServer server([](Connection& connection, const std::string&) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    auto numeric = RunAsync(server.Url("/"), [](Recorder& r) { r.reads = {2}; });
    EXPECT_EQ((std::vector<std::string>{"connect ok", "write ok", "head ok 200", "content ok ok @0"}), numeric.events);

    std::string byName = "http://localhost:" + std::to_string(server.port()) + "/";
    auto named = RunAsync(byName, [](Recorder& r) { r.reads = {2}; });
    EXPECT_EQ((std::vector<std::string>{"resolve ok", "connect ok", "write ok", "head ok 200", "content ok ok @0"}),
              named.events);
}

TEST(AsynHttpClientTest, ChunkPositionsComeBeforeTheAdvance)
{
    ScriptedServer server([](Connection& connection, const std::string&) {
        connection.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "5;name=v\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n");
    });
    auto run = RunAsync(server.Url("/"), [](Recorder& r) { r.readChunks = true; });
    EXPECT_EQ((std::vector<std::string>{"connect ok", "write ok", "head ok 200", "chunk ok hello @0", "chunk ok abc @5",
                                        "chunk ok  @8"}),
              run.events);
}

TEST(AsynHttpClientTest, ContentServedFromBufferedBytesAndAfterOneRead)
{
    ScriptedServer server([](Connection& connection, const std::string&) {
        connection.Send("HTTP/1.1 206 P\r\nContent-Length: 10\r\nContent-Range: bytes 100-109/200\r\n\r\n0123456789");
    });
    auto run = RunAsync(server.Url("/"), [](Recorder& r) { r.reads = {4, 100, 1}; });
    EXPECT_EQ((std::vector<std::string>{"connect ok", "write ok", "head ok 206",
                                        "content ok 0123 @100", "content ok 456789 @104", "down"}),
              run.events);
    EXPECT_TRUE(run.clientReleased);
}

TEST(AsynHttpClientTest, StopInsideEachStepEndsEverything)
{
    ScriptedServer server([](Connection& connection, const std::string&) {
        connection.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n");
    });
    struct Case {
        const char* stopAt;
        size_t eventsSeen;
    } cases[] = {{"resolve", 1}, {"connect", 2}, {"write", 3}, {"head", 4}, {"chunk ok abc", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAt);
        std::string host = std::string(c.stopAt) == "resolve" ? "localhost" : "127.0.0.1";
        auto run = RunAsync("http://" + host + ":" + std::to_string(server.port()) + "/", [&c](Recorder& r) {
            r.stopAt = c.stopAt;
            r.readChunks = true;
        });
        ASSERT_EQ(c.eventsSeen - (host == "127.0.0.1" ? 1 : 0), run.events.size());
        EXPECT_THAT(run.events.back(), testing::StartsWith(c.stopAt));
        EXPECT_TRUE(run.clientReleased);
    }
}

TEST(AsynHttpClientTest, StopFromOutsideWhileAReadIsPending)
{
    std::atomic<bool> headSent(false);
    ScriptedServer server([&headSent](Connection& connection, const std::string&) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        headSent = true;
        connection.WaitForClose();
    });
    auto run = RunAsync(server.Url("/"), [](Recorder& r) { r.reads = {10}; },
                        [&headSent](boost::shared_ptr<HttpClient> client, boost::asio::io_service& service) {
                            while (!headSent)
                                std::this_thread::yield();
                            boost::asio::post(service, [client] { client->Stop(); });
                        });
    // The body read was pending or had not started: either way nothing comes after Stop.
    for (const std::string& event : run.events)
        EXPECT_THAT(event, testing::Not(testing::HasSubstr("content"))) << event;
    EXPECT_TRUE(run.clientReleased);
}

TEST(AsynHttpClientTest, ManyConcurrentDownloadsOnOnePool)
{
    ScriptedServer server([](Connection& connection, const std::string& request) {
        std::string path = request.substr(4, request.find(' ', 4) - 4);
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(path.size()) + "\r\n\r\n" + path);
    });
    IOServicePool pool(3);
    pool.Start();
    constexpr int Downloads = 40;
    std::vector<std::pair<boost::shared_ptr<GetHttpFile>, boost::shared_ptr<boost::asio::io_service>>> files;
    std::vector<std::string> bodies(Downloads);
    std::atomic<int> reports(0);
    std::atomic<int> done(0);
    for (int i = 0; i < Downloads; ++i) {
        boost::shared_ptr<boost::asio::io_service> service = pool.GetIoService();
        boost::shared_ptr<GetHttpFile> file = GetHttpFile::Create(*service);
        files.push_back(std::make_pair(file, service));
        std::string url = server.Url("/item/" + std::to_string(i));
        boost::asio::post(*service, [file, url, i, &bodies, &reports, &done] {
            auto report = [i, &bodies, &reports, &done](IOBuffer body, const boost::system::error_code& e) {
                bodies[i] = e ? "error " + e.message() : body.ToString();
                ++reports;
                ++done;
            };
            file->Start(url, "", true, -1, -1, report);
        });
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (done.load() < Downloads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    for (auto& entry : files) {
        boost::shared_ptr<GetHttpFile> file = entry.first;
        boost::asio::post(*entry.second, [file] { file->Stop(); });  // on the downloader's own thread
    }
    pool.Stop();
    EXPECT_EQ(Downloads, reports.load());
    for (int i = 0; i < Downloads; ++i)
        EXPECT_EQ("/item/" + std::to_string(i), bodies[i]);
}

}  // namespace
