// Receiver of a BrixLib timer's ticks.
#pragma once

class IBrixTimerHandler {
public:
    // The timer's own thread. arg is the ticking timer.
    virtual void OnTimer(void* arg) = 0;

protected:
    ~IBrixTimerHandler() = default;
};
