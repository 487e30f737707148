// A periodic timer of the client's user-interface library. Ticks run on the timer's own thread,
// one at a time, the first one period after Start. Stop returns only when no tick is running or
// will run.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class IBrixTimerHandler;

class CBrixTimer {
public:
    // Any thread. kind is kept for the client; handler receives the ticks.
    CBrixTimer(int kind, IBrixTimerHandler* handler);
    // Stops the timer.
    ~CBrixTimer();
    CBrixTimer(const CBrixTimer&) = delete;
    CBrixTimer& operator=(const CBrixTimer&) = delete;

    // Any thread but a tick. Starts ticking every periodMs; ticks go to other when it is given,
    // else to the constructor's handler. False when the timer already runs or periodMs is 0.
    bool Start(uint32_t periodMs, IBrixTimerHandler* other = nullptr);
    // Any thread. Ends the ticks and waits for a running one; from inside a tick it only ends
    // the ticks. A stopped timer may be started again.
    void Stop();
    bool IsRunning() const;
    // The period of the running timer; 0 when it is not running.
    uint32_t PeriodMs() const;
    int Kind() const { return kind_; }

    // The thread that starts and stops the timer. The next tick runs at once instead of at the end of its period
    // (the period then starts again). Nothing happens when the timer is not running.
    void FireNow();
    // Any thread. FireNow on every running timer of the process.
    static void FireAll();

    struct State;

private:
    int kind_;
    IBrixTimerHandler* handler_;
    // Guards state_: a tick may stop its own timer while another thread starts or asks it.
    mutable std::mutex mutex_;
    std::shared_ptr<State> state_;
};
