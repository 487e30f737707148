#include "update/TimerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/basic_waitable_timer.hpp>

namespace {

// A clock the test moves by hand; the timers poll it often, so moving it wakes them at once.
struct FakeClock {
    typedef std::chrono::milliseconds duration;
    typedef duration::rep rep;
    typedef duration::period period;
    typedef std::chrono::time_point<FakeClock> time_point;
    static constexpr bool is_steady = true;
    static time_point now() { return time_point(duration(nowMs.load())); }
    static std::atomic<int64_t> nowMs;
};
std::atomic<int64_t> FakeClock::nowMs{0};

struct FakeWaitTraits {
    static FakeClock::duration to_wait_duration(const FakeClock::duration& d)
    {
        return d > std::chrono::milliseconds(1) ? std::chrono::milliseconds(1) : d;
    }
    static FakeClock::duration to_wait_duration(const FakeClock::time_point& t)
    {
        return to_wait_duration(t - FakeClock::now());
    }
};

typedef boost::asio::basic_waitable_timer<FakeClock, FakeWaitTraits> FakeTimer;

// Records the fake time of every cycle; a cycle may take fake time of its own.
class RecordingHandler : public TimerHandler {
public:
    explicit RecordingHandler(int period) : period_(period) {}
    void OnHeartBeat(int value, bool* stop) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_EQ(0, value);
        starts_.push_back(FakeClock::nowMs.load() / 1000);
        size_t n = starts_.size();
        if (n - 1 < durations_.size())
            FakeClock::nowMs += durations_[n - 1] * 1000;
        *stop = n >= stopAfter_;
        changed_.notify_all();
    }
    int GetPeriod() override { return period_; }
    void SetPeriod(int seconds) override { period_ = seconds; }

    void SetDurations(std::vector<int64_t> seconds) { durations_ = std::move(seconds); }
    void StopAfter(size_t cycles) { stopAfter_ = cycles; }
    // Waits (real time, bounded) until n cycles have run.
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return starts_.size() >= n; });
    }
    std::vector<int64_t> Starts()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return starts_;
    }

private:
    int period_;
    std::vector<int64_t> durations_;
    size_t stopAfter_ = 1000000;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int64_t> starts_;
};

class TimerPoolTest : public ::testing::Test {
protected:
    TimerPoolTest() { FakeClock::nowMs = 0; }
    ~TimerPoolTest() override
    {
        service.stop();
        if (thread.joinable())
            thread.join();
    }
    void Run(const std::shared_ptr<RecordingHandler>& handler)
    {
        pool.AddTimer(handler);
        pool.StartAll();
        thread = std::thread([this] { service.run(); });
    }
    void AdvanceTo(int64_t seconds) { FakeClock::nowMs = seconds * 1000; }

    boost::asio::io_service service;
    TimerPool<TimerHandler, FakeTimer> pool{service};
    std::thread thread;
};

TEST_F(TimerPoolTest, FirstCycleAtOnceThenEveryPeriod)
{
    auto handler = std::make_shared<RecordingHandler>(18000);
    Run(handler);
    ASSERT_TRUE(handler->WaitFor(1));
    AdvanceTo(17999);
    AdvanceTo(18000);
    ASSERT_TRUE(handler->WaitFor(2));
    AdvanceTo(36000);
    ASSERT_TRUE(handler->WaitFor(3));
    EXPECT_EQ((std::vector<int64_t>{0, 18000, 36000}), handler->Starts());
}

TEST_F(TimerPoolTest, FixedRateAfterALongCycle)
{
    auto handler = std::make_shared<RecordingHandler>(60);
    handler->SetDurations({90, 1});  // the first cycle takes 90 s, the next one 1 s
    Run(handler);
    ASSERT_TRUE(handler->WaitFor(2));  // due at 60, runs at once when the first ends at 90
    AdvanceTo(120);
    ASSERT_TRUE(handler->WaitFor(3));
    EXPECT_EQ((std::vector<int64_t>{0, 90, 120}), handler->Starts());
}

TEST_F(TimerPoolTest, ZeroPeriodRunsBackToBackAndStopEndsTheTimer)
{
    auto handler = std::make_shared<RecordingHandler>(0);
    handler->StopAfter(5);
    Run(handler);
    ASSERT_TRUE(handler->WaitFor(5));
    service.stop();
    thread.join();
    EXPECT_EQ(5u, handler->Starts().size());  // stop was set by the fifth cycle
}

TEST_F(TimerPoolTest, StoppedServiceLetsTheRunningCycleFinish)
{
    auto handler = std::make_shared<RecordingHandler>(1);
    Run(handler);
    ASSERT_TRUE(handler->WaitFor(1));
    service.stop();
    thread.join();
    AdvanceTo(100);
    EXPECT_EQ(1u, handler->Starts().size());
}

}  // namespace
