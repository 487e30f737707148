// A periodic handler driven by a TimerPool. The pool's strand calls it, one call at a time.
#pragma once

class TimerHandler {
public:
    virtual ~TimerHandler() = default;
    // Every expiry; the int is always 0. Setting *stop ends this handler's timer.
    virtual void OnHeartBeat(int, bool* stop) = 0;
    // Period in seconds.
    virtual int GetPeriod() = 0;
    virtual void SetPeriod(int seconds) = 0;
};
