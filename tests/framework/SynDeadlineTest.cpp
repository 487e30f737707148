// The blocking client's whole-exchange deadline and its cancel flag, against a server that
// trickles its body one byte at a time (each byte well inside the inactivity limit).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <boost/asio/error.hpp>

#include "ScriptedServer.h"
#include "framework/FrameworkError.h"
#include "framework/GetHttpFile.h"

using framework::GetHttpFile;
using framework::IOBuffer;
using framework_testing::Connection;
using framework_testing::ScriptedServer;

namespace {

typedef std::chrono::steady_clock Clock;

// A 100-byte body sent one byte every 20 ms: 2 s in all, never 1 s without a byte.
void Trickle(Connection& connection, const std::string&)
{
    connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
    for (int i = 0; i < 100; ++i) {
        connection.Send("x");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct Outcome {
    boost::system::error_code error;
    int reports = 0;
    Clock::duration took{};
};

Outcome Download(const std::string& url, const framework::HttpTimeouts& timeouts)
{
    boost::asio::io_service io;
    Outcome outcome;
    auto start = Clock::now();
    boost::shared_ptr<GetHttpFile> download = GetHttpFile::Create(io);
    download->timeouts = timeouts;
    download->Start(url, "", false, -1, -1, [&outcome](IOBuffer, const boost::system::error_code& error) {
        outcome.error = error;
        ++outcome.reports;
    });
    download->Stop();
    outcome.took = Clock::now() - start;
    return outcome;
}

TEST(SynDeadlineTest, TrickledBodyEndsAtTheExchangeDeadline)
{
    ScriptedServer server(Trickle);
    framework::HttpTimeouts timeouts;
    timeouts.bodyMs = 1000;
    timeouts.deadline = Clock::now() + std::chrono::milliseconds(300);
    Outcome outcome = Download(server.Url("/x"), timeouts);
    EXPECT_EQ(1, outcome.reports);
    EXPECT_EQ(framework::error::timed_out, outcome.error) << outcome.error.message();
    // The trickle takes 2 s; the bound only shows that the deadline, not the trickle, ended it.
    EXPECT_LT(outcome.took, std::chrono::milliseconds(1500));
}

TEST(SynDeadlineTest, CancelFlagEndsTheStepInFlightAndRefusesLaterOnes)
{
    ScriptedServer server(Trickle);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    framework::HttpTimeouts timeouts;
    timeouts.cancel = cancel;
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel->store(true);
    });
    Outcome outcome = Download(server.Url("/x"), timeouts);
    canceller.join();
    EXPECT_EQ(1, outcome.reports);
    EXPECT_EQ(boost::asio::error::operation_aborted, outcome.error) << outcome.error.message();
    EXPECT_LT(outcome.took, std::chrono::milliseconds(1500));

    // Once set, a new exchange fails before it connects.
    size_t before = server.Requests().size();
    Outcome later = Download(server.Url("/y"), timeouts);
    EXPECT_EQ(1, later.reports);
    EXPECT_TRUE(later.error);
    EXPECT_EQ(before, server.Requests().size());
}

TEST(SynDeadlineTest, DeadlineLeavesAQuickExchangeAlone)
{
    ScriptedServer server([](Connection& connection, const std::string&) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    framework::HttpTimeouts timeouts;
    timeouts.deadline = Clock::now() + std::chrono::seconds(30);
    timeouts.cancel = std::make_shared<std::atomic<bool>>(false);
    Outcome outcome = Download(server.Url("/x"), timeouts);
    EXPECT_EQ(1, outcome.reports);
    EXPECT_FALSE(outcome.error) << outcome.error.message();
}

}  // namespace
