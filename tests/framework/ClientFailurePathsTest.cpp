// The HTTP clients when things go wrong around them: a name lookup that stalls, a handler that
// throws inside a completion, completions and time limits on a service run by several threads,
// and the asynchronous client's log lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include "LogFlush.h"
#include "RecordingHandler.h"
#include "ScriptedServer.h"
#include "framework/FrameworkError.h"
#include "framework/GetHttpFile.h"
#include "framework/HostLookup.h"
#include "framework/HttpRequest.h"
#include "framework/IOServicePool.h"
#include "framework/Log.h"
#include "framework/LogStream.h"

using namespace framework;
using framework_testing::Connection;
using framework_testing::FlushLogging;
using framework_testing::Recorder;
using framework_testing::ScriptedServer;

namespace {

typedef std::chrono::steady_clock Clock;

struct Report {
    int count = 0;
    std::string body;
    boost::system::error_code error;
};

// One download through the downloader, blocking on the caller's thread or asynchronous on a
// one-thread pool; returns once the report came (or after 20 s).
Report Download(const std::string& url, bool async, const HttpTimeouts& timeouts)
{
    auto report = std::make_shared<Report>();
    auto done = std::make_shared<std::promise<void>>();
    DownloadCallback callback = [report, done](IOBuffer body, const boost::system::error_code& error) {
        if (++report->count == 1) {
            report->body = body.ToString();
            report->error = error;
            done->set_value();
        }
    };
    if (!async) {
        boost::asio::io_service io;
        boost::shared_ptr<GetHttpFile> file = GetHttpFile::Create(io);
        file->timeouts = timeouts;
        file->Start(url, "", false, -1, -1, callback);
        file->Stop();
        return *report;
    }
    IOServicePool pool(1);
    pool.Start();
    boost::shared_ptr<boost::asio::io_service> service = pool.GetIoService();
    boost::shared_ptr<GetHttpFile> file = GetHttpFile::Create(*service);
    file->timeouts = timeouts;
    boost::asio::post(*service, [file, url, callback] { file->Start(url, "", true, -1, -1, callback); });
    done->get_future().wait_for(std::chrono::seconds(20));
    boost::asio::post(*service, [file] { file->Stop(); });
    pool.Stop();
    return *report;
}

// A lookup that hangs until released (or 8 s pass), then answers with the given port on the
// loopback address, so that a result that came through late would show as a request.
class StalledLookup {
public:
    explicit StalledLookup(int port) : state_(std::make_shared<State>())
    {
        std::shared_ptr<State> state = state_;
        HostLookup::SetResolveForTests([state, port](const std::string&, int, HostLookup::Endpoints& endpoints) {
            std::unique_lock<std::mutex> lock(state->mutex);
            ++state->started;
            state->changed.wait_for(lock, std::chrono::seconds(8), [&state] { return state->released; });
            endpoints.emplace_back(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
            ++state->finished;
            state->changed.notify_all();
            return boost::system::error_code();
        });
    }
    // Lets every lookup end and waits until they have.
    ~StalledLookup()
    {
        HostLookup::SetResolveForTests(nullptr);
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
        state_->changed.wait_for(lock, std::chrono::seconds(10),
                                 [this] { return state_->finished == state_->started; });
    }
    int Started()
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->started;
    }
    int Finished()
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->finished;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int started = 0;
        int finished = 0;
    };
    std::shared_ptr<State> state_;
};

TEST(ClientFailurePathsTest, AStalledLookupFailsAtTheTimeLimitAndItsLateAnswerIsDropped)
{
    ScriptedServer server([](Connection& connection, const std::string&) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate");
    });
    HttpTimeouts timeouts = framework_testing::ShortTimeouts(2000);
    timeouts.connectMs = 300;
    {
        StalledLookup lookup(server.port());
        for (bool async : {false, true}) {
            SCOPED_TRACE(async ? "asynchronous client" : "blocking client");
            Report report = Download("http://stalled.invalid:" + std::to_string(server.port()) + "/x", async, timeouts);
            EXPECT_EQ(1, report.count);
            EXPECT_EQ(boost::system::error_code(error::timed_out), report.error) << report.error.message();
            // The report came at the limit, while the lookup still hung: nothing waited for it.
            EXPECT_EQ(0, lookup.Finished());
        }
        EXPECT_EQ(2, lookup.Started());
    }
    // Both lookups have now answered: nothing went to the server.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(ClientFailurePathsTest, TheCancelFlagEndsABlockingDownloadWhoseLookupStalls)
{
    ScriptedServer server([](Connection& connection, const std::string&) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate");
    });
    HttpTimeouts timeouts = framework_testing::ShortTimeouts(2000);
    timeouts.connectMs = 60000;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    timeouts.cancel = cancel;
    {
        StalledLookup lookup(server.port());
        std::thread canceller([&lookup, cancel] {
            while (lookup.Started() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cancel->store(true);
        });
        Report report = Download("http://stalled.invalid:" + std::to_string(server.port()) + "/x", false, timeouts);
        canceller.join();
        EXPECT_EQ(1, report.count);
        EXPECT_EQ(boost::system::error_code(boost::asio::error::operation_aborted), report.error)
            << report.error.message();
        // The report came while the lookup still hung.
        EXPECT_EQ(0, lookup.Finished());
    }
    EXPECT_TRUE(server.Requests().empty());
}

// Throws from the first callback whose line begins with throwAt, once the recorder has done its
// part (which may run further steps nested inside the callback).
class ThrowingRecorder : public Recorder {
public:
    std::string throwAt;
    size_t eventsWhenThrown = 0;

    void OnConnect(boost::system::error_code& e) override
    {
        size_t at = events.size();
        Recorder::OnConnect(e);
        ThrowIf(at);
    }
    void OnReadHeader(boost::system::error_code& e, boost::shared_ptr<HttpResponse> r) override
    {
        size_t at = events.size();
        Recorder::OnReadHeader(e, r);
        ThrowIf(at);
    }
    void OnReadContent(boost::system::error_code& e, IOBuffer& b, int64_t offset) override
    {
        size_t at = events.size();
        Recorder::OnReadContent(e, b, offset);
        ThrowIf(at);
    }

private:
    void ThrowIf(size_t at)
    {
        if (!throwAt.empty() && events[at].compare(0, throwAt.size(), throwAt) == 0) {
            throwAt.clear();
            eventsWhenThrown = events.size();
            throw std::runtime_error("handler failure");
        }
    }
};

// A handler that throws inside a completion stops its client, and the pool thread that ran the
// completion goes on with the next handler instead of ending the process.
TEST(ClientFailurePathsTest, AHandlerThrowingInACompletionStopsTheClientAndThePoolGoesOn)
{
    ScriptedServer server([](Connection& connection, const std::string&) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        connection.Send("56789");
    });
    for (const char* step : {"connect", "head", "content"}) {
        SCOPED_TRACE(step);
        IOServicePool pool(1);
        pool.Start();
        boost::shared_ptr<boost::asio::io_service> service = pool.GetIoService();
        auto recorder = boost::make_shared<ThrowingRecorder>();
        recorder->throwAt = step;
        recorder->reads = {5, 5};
        boost::weak_ptr<HttpClient> watch;
        {
            boost::shared_ptr<HttpClient> client =
                HttpClient::Create(true, *service, recorder, HttpRequest::Create(server.Url("/x"), "", -1, -1),
                                   framework_testing::ShortTimeouts(5000));
            watch = client;
            recorder->client = client;
            boost::asio::post(*service, [client] { client->Start(); });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::promise<void> later;
        boost::asio::post(*service, [&later] { later.set_value(); });
        EXPECT_EQ(std::future_status::ready, later.get_future().wait_for(std::chrono::seconds(10)));
        pool.Stop();
        // It threw, and nothing reached the handler after that.
        EXPECT_TRUE(recorder->throwAt.empty());
        EXPECT_EQ(recorder->eventsWhenThrown, recorder->events.size());
        recorder->client.reset();
        EXPECT_TRUE(watch.expired());
    }
}

// Completions and time limits of many clients on one service run by four threads: each download
// reports once with its own body, whichever thread runs its steps.
TEST(ClientFailurePathsTest, ClientsOnAServiceRunBySeveralThreads)
{
    ScriptedServer server([](Connection& connection, const std::string& request) {
        std::string path = request.substr(4, request.find(' ', 4) - 4);
        std::string response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (char c : path)
            response += "1\r\n" + std::string(1, c) + "\r\n";
        connection.SendInPieces(response + "0\r\n\r\n", 7);
    });
    boost::asio::io_service service;
    auto work = boost::make_shared<boost::asio::io_service::work>(service);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&service] { service.run(); });
    constexpr int Downloads = 24;
    std::vector<boost::shared_ptr<GetHttpFile>> files;
    std::vector<std::string> bodies(Downloads);
    std::atomic<int> reports(0);
    for (int i = 0; i < Downloads; ++i) {
        boost::shared_ptr<GetHttpFile> file = GetHttpFile::Create(service);
        file->timeouts = framework_testing::ShortTimeouts(5000);
        files.push_back(file);
        std::string url = server.Url("/item/" + std::to_string(i));
        boost::asio::post(service, [file, url, i, &bodies, &reports] {
            file->Start(url, "", true, -1, -1, [i, &bodies, &reports](IOBuffer body, const boost::system::error_code& e) {
                bodies[i] = e ? "error " + e.message() : body.ToString();
                ++reports;
            });
        });
    }
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (reports.load() < Downloads && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a second report would show here
    for (auto& file : files)
        boost::asio::post(service, [file] { file->Stop(); });
    work.reset();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(Downloads, reports.load());
    for (int i = 0; i < Downloads; ++i)
        EXPECT_EQ("/item/" + std::to_string(i), bodies[i]);
}

// Keeps the "fw" lines; attached once and never freed (streams live to the end of the process).
class MemoryStream : public LogStream {
public:
    MemoryStream() : LogStream("client-failure-memory") {}
    void Write(std::string line) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> Take()
    {
        FlushLogging();
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> lines;
        lines.swap(lines_);
        return lines;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

MemoryStream& FwLines()
{
    static MemoryStream* stream = [] {
        auto* created = new MemoryStream;
        GetLogger("fw")->AttachStream(created);
        return created;
    }();
    return *stream;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The asynchronous client's lines keep their function names and numbers, whatever the source
// looks like, so that whoever reads the log finds them as before.
TEST(ClientFailurePathsTest, AsynchronousClientLogLines)
{
    FwLines().Take();
    struct Case {
        const char* name;
        std::string response;
        std::vector<std::string> lines;
    } cases[] = {
        {"Chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         {"<INFO> [fw]", "framework::Asyn_HttpClient::HandleReadHeader(276) Is Chunk",
          "framework::Asyn_HttpClient::HandleReadChunkSize(464) Get Chunk Size 5",
          "framework::Asyn_HttpClient::HandleReadChunkSize(464) Get Chunk Size 0"}},
        {"EndInsideAChunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhel",
         {"framework::Asyn_HttpClient::ReadChunkBody(502) BufSize 3; ChunkSize 9; NeedRead 8",
          "framework::Asyn_HttpClient::HandleReadChunkBody(538) End of File"}},
        {"EndRightAfterASizeLine",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n",
         {"framework::Asyn_HttpClient::HandleReadChunkSize(478) Chunk Error"}},
        {"EndAtASizeLine",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
         {"framework::Asyn_HttpClient::HandleReadChunkSize(456) Chunk Error"}},
        {"BadSizeLine",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         {"framework::Asyn_HttpClient::HandleReadChunkSize(456) Chunk Error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&c](Connection& connection, const std::string&) { connection.Send(c.response); });
        Download(server.Url("/x"), true, framework_testing::ShortTimeouts(5000));
        std::vector<std::string> lines = FwLines().Take();
        for (const std::string& expected : c.lines)
            EXPECT_TRUE(HasLine(lines, expected)) << expected;
    }

    HttpTimeouts timeouts = framework_testing::ShortTimeouts(2000);
    timeouts.connectMs = 200;
    {
        StalledLookup lookup(1);
        Download("http://stalled.invalid/x", true, timeouts);
    }
    std::vector<std::string> lines = FwLines().Take();
    EXPECT_TRUE(HasLine(lines, "<WARN> [fw]"));
    EXPECT_TRUE(HasLine(lines, "framework::Asyn_HttpClient::HandleResolve(142) Resolve Error"));
}

}  // namespace
