// Timers on one I/O service whose handlers run through one strand. Each timer first expires at
// once and then at a fixed rate: every new expiry is the previous expiry plus the handler's
// period, so a cycle that overran its period is followed at once by the next. The timer type is a
// parameter so that a clock can be injected.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include "TimerHandler.h"

template <class Handler, class Timer = boost::asio::steady_timer>
class TimerPool {
public:
    struct TimerSlot {
        std::shared_ptr<Timer> timer;
        std::shared_ptr<Handler> handler;
    };

    explicit TimerPool(boost::asio::io_service& service) : service_(service), strand_(service) {}
    TimerPool(const TimerPool&) = delete;
    TimerPool& operator=(const TimerPool&) = delete;

    // Before StartAll, on the thread that owns the pool.
    void AddTimer(std::shared_ptr<Handler> handler)
    {
        auto timer = std::make_shared<Timer>(service_);
        boost::system::error_code error;
        timer->expires_from_now(Timer::duration::zero(), error);
        if (error)
            throw boost::system::system_error(error, "expires_from_now");
        slots_.push_back(TimerSlot{timer, std::move(handler)});
    }

    void StartAll()
    {
        for (size_t i = 0; i < slots_.size(); ++i)
            Arm(i);
    }

    // The I/O service's thread, through the strand. The error code is not looked at: a stopped
    // service never delivers one here.
    void OnTimer(size_t slot, const boost::system::error_code&)
    {
        if (slots_.empty())
            return;
        bool stop = false;
        slots_[slot].handler->OnHeartBeat(0, &stop);
        if (stop)
            return;
        Timer& timer = *slots_[slot].timer;
        auto period = std::chrono::duration_cast<typename Timer::duration>(
            std::chrono::seconds(slots_[slot].handler->GetPeriod()));
        timer.expires_at(timer.expiry() + period);
        Arm(slot);
    }

private:
    void Arm(size_t slot)
    {
        slots_[slot].timer->async_wait(
            strand_.wrap(std::bind(&TimerPool::OnTimer, this, slot, std::placeholders::_1)));
    }

    boost::asio::io_service& service_;
    boost::asio::io_service::strand strand_;
    std::vector<TimerSlot> slots_;
};
