// A stopwatch on the performance counter; tests give it a counter of their own.
#pragma once

#include <cstdint>
#include <functional>

class CPerfStopwatch {
public:
    typedef std::function<int64_t()> Counter;

    // The performance counter and its frequency.
    CPerfStopwatch();
    CPerfStopwatch(Counter counter, int64_t frequency);

    // The owner's thread.
    void Start();
    // Milliseconds since Start.
    double ElapsedMs() const;

private:
    Counter counter_;
    int64_t start_ = 0;
    int64_t frequency_;
};
