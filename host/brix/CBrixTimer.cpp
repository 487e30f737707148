#include "host/brix/CBrixTimer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "host/brix/IBrixTimerHandler.h"

// The ticking thread keeps the state alive, so a timer stopped from inside its own tick can go
// away before that tick has returned.
struct CBrixTimer::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool fire = false;
    std::chrono::milliseconds period{0};
    IBrixTimerHandler* handler = nullptr;
    void* timer = nullptr;
    std::thread thread;
};

namespace {

std::mutex registryMutex;
std::vector<std::weak_ptr<CBrixTimer::State>>& Running()
{
    static std::vector<std::weak_ptr<CBrixTimer::State>>* running = new std::vector<std::weak_ptr<CBrixTimer::State>>;
    return *running;
}

void Forget(const std::shared_ptr<CBrixTimer::State>& state)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto& running = Running();
    running.erase(std::remove_if(running.begin(), running.end(),
                                 [&](const std::weak_ptr<CBrixTimer::State>& entry) {
                                     auto held = entry.lock();
                                     return !held || held == state;
                                 }),
                  running.end());
}

void Tick(std::shared_ptr<CBrixTimer::State> state)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        auto due = std::chrono::steady_clock::now() + state->period;
        state->wake.wait_until(lock, due, [&] { return state->stop || state->fire; });
        if (state->stop)
            return;
        if (!state->fire && std::chrono::steady_clock::now() < due)
            continue;
        state->fire = false;
        IBrixTimerHandler* handler = state->handler;
        void* timer = state->timer;
        lock.unlock();
        handler->OnTimer(timer);
        lock.lock();
    }
}

void Fire(const std::shared_ptr<CBrixTimer::State>& state)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->stop)
        return;
    state->fire = true;
    state->wake.notify_all();
}

}  // namespace

CBrixTimer::CBrixTimer(int kind, IBrixTimerHandler* handler) : kind_(kind), handler_(handler) {}

CBrixTimer::~CBrixTimer() { Stop(); }

bool CBrixTimer::Start(uint32_t periodMs, IBrixTimerHandler* other)
{
    IBrixTimerHandler* target = other != nullptr ? other : handler_;
    std::lock_guard<std::mutex> guard(mutex_);
    if (state_ || periodMs == 0 || target == nullptr)
        return false;
    auto state = std::make_shared<State>();
    state->period = std::chrono::milliseconds(periodMs);
    state->handler = target;
    state->timer = this;
    // Kept before the first tick can run, so a tick that stops its own timer finds it.
    state_ = state;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->thread = std::thread(Tick, state);
    }
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        Running().push_back(state);
    }
    return true;
}

void CBrixTimer::Stop()
{
    std::shared_ptr<State> state;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        state = std::move(state_);
    }
    if (!state)
        return;
    Forget(state);
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stop = true;
        state->wake.notify_all();
        thread = std::move(state->thread);
    }
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else if (thread.joinable())
        thread.join();
}

bool CBrixTimer::IsRunning() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<bool>(state_);
}

uint32_t CBrixTimer::PeriodMs() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return state_ ? static_cast<uint32_t>(state_->period.count()) : 0;
}

void CBrixTimer::FireNow()
{
    std::shared_ptr<State> state;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        state = state_;
    }
    if (state)
        Fire(state);
}

void CBrixTimer::FireAll()
{
    std::vector<std::shared_ptr<State>> states;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        for (const auto& entry : Running()) {
            if (auto held = entry.lock())
                states.push_back(held);
        }
    }
    for (const auto& state : states)
        Fire(state);
}
