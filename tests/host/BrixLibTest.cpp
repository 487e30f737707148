#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/brix/CBrixTimer.h"
#include "host/brix/CDelegate.h"
#include "host/brix/CEventSets.h"
#include "host/brix/IBrixTimerHandler.h"

namespace {

class CountingHandler : public IBrixTimerHandler {
public:
    void OnTimer(void* arg) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        lastArg = arg;
        tickThread = std::this_thread::get_id();
        ++ticks;
        changed.notify_all();
        if (holdTicks)
            changed.wait(lock, [&] { return !holdTicks; });
    }
    bool WaitTicks(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return ticks >= count; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holdTicks = false;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    int ticks = 0;
    void* lastArg = nullptr;
    std::thread::id tickThread;
    bool holdTicks = false;
};

TEST(BrixTimerTest, FiredTicksRunOnTheTimersThread)
{
    CountingHandler handler;
    CBrixTimer timer(1, &handler);
    EXPECT_FALSE(timer.IsRunning());
    ASSERT_TRUE(timer.Start(600000));
    EXPECT_FALSE(timer.Start(600000));
    timer.FireNow();
    ASSERT_TRUE(handler.WaitTicks(1));
    EXPECT_EQ(&timer, handler.lastArg);
    EXPECT_NE(std::this_thread::get_id(), handler.tickThread);
    timer.FireNow();
    ASSERT_TRUE(handler.WaitTicks(2));
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    timer.FireNow();
    CBrixTimer::FireAll();
    EXPECT_EQ(2, handler.ticks);
}

TEST(BrixTimerTest, ShortPeriodsTickByThemselves)
{
    CountingHandler handler;
    CBrixTimer timer(1, &handler);
    ASSERT_TRUE(timer.Start(5));
    EXPECT_TRUE(handler.WaitTicks(3));
}

TEST(BrixTimerTest, StopWaitsForARunningTick)
{
    CountingHandler handler;
    handler.holdTicks = true;
    CBrixTimer timer(1, &handler);
    ASSERT_TRUE(timer.Start(600000));
    timer.FireNow();
    ASSERT_TRUE(handler.WaitTicks(1));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        timer.Stop();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped);
    handler.Release();
    stopper.join();
    EXPECT_TRUE(stopped);
}

TEST(BrixTimerTest, FireAllReachesEveryRunningTimerAndARestartedOne)
{
    CountingHandler first;
    CountingHandler second;
    CountingHandler third;
    CBrixTimer a(1, &first);
    CBrixTimer b(1, &second);
    CBrixTimer c(1, &third);
    a.Start(600000);
    b.Start(600000, &third);
    CBrixTimer::FireAll();
    ASSERT_TRUE(first.WaitTicks(1));
    ASSERT_TRUE(third.WaitTicks(1));
    EXPECT_EQ(0, second.ticks);
    a.Stop();
    a.Start(600000);
    CBrixTimer::FireAll();
    ASSERT_TRUE(first.WaitTicks(2));
    ASSERT_TRUE(third.WaitTicks(2));
    EXPECT_EQ(0, second.ticks);
}

class SelfStopping : public IBrixTimerHandler {
public:
    void OnTimer(void*) override
    {
        timer->Stop();
        done = true;
    }
    CBrixTimer* timer = nullptr;
    std::atomic<bool> done{false};
};

TEST(BrixTimerTest, ATickMayStopItsOwnTimer)
{
    SelfStopping handler;
    auto timer = std::make_unique<CBrixTimer>(1, &handler);
    handler.timer = timer.get();
    timer->Start(1);
    for (int i = 0; i < 2000 && !handler.done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(handler.done);
    EXPECT_FALSE(timer->IsRunning());
    timer.reset();
}

struct Target {
    bool OnCall(void* param)
    {
        ++calls;
        lastParam = param;
        return answer;
    }
    int calls = 0;
    void* lastParam = nullptr;
    bool answer = true;
};

TEST(DelegateTest, CopiesCallTheBoundObjectWhileItLives)
{
    Target target;
    auto liveness = std::make_shared<int>(0);
    DuiLib::CDelegate<Target, Target> bound(&target, &Target::OnCall, liveness);
    std::unique_ptr<DuiLib::CDelegateBase> copy(bound.Copy());
    int param = 0;
    EXPECT_TRUE(copy->Invoke(&param));
    EXPECT_EQ(&param, target.lastParam);
    target.answer = false;
    EXPECT_FALSE(bound.Invoke(nullptr));
    liveness.reset();
    EXPECT_FALSE(copy->Invoke(nullptr));
    EXPECT_EQ(2, target.calls);

    DuiLib::CDelegate<Target, Target> unguarded(&target, &Target::OnCall);
    target.answer = true;
    EXPECT_TRUE(unguarded.Invoke(nullptr));
}

TEST(EventSetsTest, FireRunsTheSubscribersOfOneEvent)
{
    Target first;
    Target second;
    DuiLib::CEventSets events;
    events.Subscribe(u"EventOnShow", DuiLib::CDelegate<Target, Target>(&first, &Target::OnCall));
    events.Subscribe(u"EventOnShow", DuiLib::CDelegate<Target, Target>(&second, &Target::OnCall));
    events.Subscribe(u"EventOnHide", DuiLib::CDelegate<Target, Target>(&second, &Target::OnCall));
    EXPECT_TRUE(events.Fire(u"EventOnShow", nullptr));
    EXPECT_TRUE(events.Fire(u"EventOnLoad", nullptr));
    EXPECT_EQ(1, first.calls);
    EXPECT_EQ(1, second.calls);
    second.answer = false;
    EXPECT_FALSE(events.Fire(u"EventOnHide", nullptr));
}

}  // namespace
