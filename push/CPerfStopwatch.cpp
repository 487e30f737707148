#include "CPerfStopwatch.h"

#include "platform/PerformanceCounter.h"

namespace {

int64_t PerformanceCount()
{
    LARGE_INTEGER count{0};
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

int64_t PerformanceFrequency()
{
    LARGE_INTEGER frequency{0};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

}  // namespace

CPerfStopwatch::CPerfStopwatch() : counter_(PerformanceCount), frequency_(PerformanceFrequency()) {}

CPerfStopwatch::CPerfStopwatch(Counter counter, int64_t frequency) : counter_(std::move(counter)), frequency_(frequency) {}

void CPerfStopwatch::Start() { start_ = counter_(); }

double CPerfStopwatch::ElapsedMs() const
{
    if (frequency_ <= 0)
        return 0.0;
    return static_cast<double>(counter_() - start_) * 1000.0 / static_cast<double>(frequency_);
}
