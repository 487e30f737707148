#include "kernel/player/LogLineBudget.h"

#include <algorithm>
#include <cstdio>

#include "kernel/process/KernelClock.h"
#include "platform/Clock.h"

bool LogLineBudget::Take(int& leftOut)
{
    leftOut = 0;
    const int now = KernelClock();
    if (!windowOpen_ || platform::ClockDiff(now, windowStart_) >= windowMs_) {
        windowOpen_ = true;
        windowStart_ = now;
        lines_ = 0;
    }
    if (lines_ >= linesPerWindow_) {
        ++leftOut_;
        return false;
    }
    ++lines_;
    leftOut = leftOut_;
    leftOut_ = 0;
    return true;
}

void LogLineBudget::Reset()
{
    windowOpen_ = false;
    lines_ = 0;
    leftOut_ = 0;
}

void LogLineBudget::WriteLine(void (*log)(const char*, ...), size_t maxLineBytes, const char* format, va_list args)
{
    char line[4096];
    std::vsnprintf(line, std::min(maxLineBytes, sizeof line), format, args);
    log("%s", line);
}
