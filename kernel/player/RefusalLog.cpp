#include "kernel/player/RefusalLog.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/process/KernelClock.h"
#include "kernel/process/KernelLog.h"
#include "platform/Clock.h"

namespace {

constexpr size_t MaxLineBytes = 512;

bool windowOpen = false;
int windowStart = 0;
int linesInWindow = 0;
int leftOut = 0;

}  // namespace

void RefusalLog::Reset()
{
    windowOpen = false;
    linesInWindow = 0;
    leftOut = 0;
}

bool RefusalLog::Take()
{
    const int now = KernelClock();
    if (!windowOpen || platform::ClockDiff(now, windowStart) >= WindowMs) {
        windowOpen = true;
        windowStart = now;
        linesInWindow = 0;
    }
    if (linesInWindow >= LinesPerWindow) {
        ++leftOut;
        return false;
    }
    ++linesInWindow;
    if (leftOut > 0) {
        KernelLog::Info("%d lines about refused connections were left out", leftOut);
        leftOut = 0;
    }
    return true;
}

void RefusalLog::Info(const char* format, ...)
{
    if (!Take())
        return;
    char line[MaxLineBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    KernelLog::Info("%s", line);
}

void RefusalLog::Error(const char* format, ...)
{
    if (!Take())
        return;
    char line[MaxLineBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    KernelLog::Error("%s", line);
}
