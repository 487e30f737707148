#include "framework/IOServicePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include <boost/asio/post.hpp>

#include "framework/Log.h"
#include "framework/ConsoleLogStream.h"

using framework::IOServicePool;

namespace {

TEST(IOServicePoolTest, HandsOutServicesInTurn)
{
    IOServicePool pool(3);
    auto first = pool.GetIoService();
    auto second = pool.GetIoService();
    auto third = pool.GetIoService();
    EXPECT_EQ(3u, std::set<void*>({first.get(), second.get(), third.get()}).size());
    EXPECT_EQ(first, pool.GetIoService());

    IOServicePool single(1);
    EXPECT_EQ(single.GetIoService(), single.GetIoService());
}

TEST(IOServicePoolTest, StartTwiceRunsOneThreadPerService)
{
    IOServicePool pool(3);
    pool.Start();
    pool.Start();
    EXPECT_EQ(3u, pool.ThreadCount());
    pool.Stop();
    EXPECT_EQ(0u, pool.ThreadCount());
    EXPECT_EQ(0u, pool.ServiceCount());
    EXPECT_FALSE(pool.GetIoService());
    pool.Start();  // a stopped pool has nothing left to run
    EXPECT_EQ(0u, pool.ThreadCount());
}

TEST(IOServicePoolTest, StopOnAPoolThatNeverRanChangesNothing)
{
    IOServicePool pool(2);
    pool.Stop();
    EXPECT_EQ(2u, pool.ServiceCount());
    IOServicePool empty(0);
    empty.Start();
    EXPECT_EQ(0u, empty.ThreadCount());
    EXPECT_FALSE(empty.GetIoService());
}

TEST(IOServicePoolTest, EveryHandlerPostedBeforeStopRunsBeforeStopReturns)
{
    IOServicePool pool(3);
    pool.Start();
    std::atomic<int> ran(0);
    for (int i = 0; i < 3000; ++i)
        boost::asio::post(*pool.GetIoService(), [&ran] {
            // work that takes a little while, so Stop finds a queue
            volatile int x = 0;
            for (int k = 0; k < 1000; ++k)
                x += k;
            ran.fetch_add(1);
        });
    pool.Stop();
    EXPECT_EQ(3000, ran.load());
}

TEST(IOServicePoolTest, HandlersRunOnThePoolThreads)
{
    IOServicePool pool(1);
    std::atomic<bool> ran(false);
    boost::asio::post(*pool.GetIoService(), [&ran] { ran = true; });
    EXPECT_FALSE(ran.load());  // nothing runs before Start
    pool.Start();
    pool.Stop();
    EXPECT_TRUE(ran.load());
}

// A handler that throws is logged on "fw" and its thread runs the next ones; the process goes on.
TEST(IOServicePoolTest, AThrowingHandlerIsLoggedAndTheThreadGoesOn)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            framework::GetLogger("fw")->AttachStream(new framework::ConsoleLogStream("pool-throw-console"));
            framework::LoggingPool.Start();
            IOServicePool pool(1);
            pool.Start();
            std::atomic<int> ran(0);
            auto service = pool.GetIoService();
            boost::asio::post(*service, [] { throw std::runtime_error("first handler fails"); });
            boost::asio::post(*service, [] { throw 42; });
            boost::asio::post(*service, [&ran] { ran = 1; });
            pool.Stop();
            framework::LoggingPool.Stop();
            std::exit(ran.load() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "a handler threw: first handler fails[^\\n]*\n.*a handler threw: unknown exception");
}

TEST(IOServicePoolTest, LogAfterTheLoggingPoolStoppedIsDropped)
{
    // In a child process: the logging pool of this process stays usable for the other tests.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            framework::Logger* logger = framework::GetLogger("pool-after-stop");
            logger->AttachStream(new framework::ConsoleLogStream("pool-after-stop-console"));
            framework::LoggingPool.Start();
            framework::LoggingPool.Stop();
            framework::Log(logger, framework::LOG_ERROR, "%s(%d) late line\n", "Test", __LINE__);
            std::exit(framework::LoggingPool.ServiceCount() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
