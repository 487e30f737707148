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

void RefusalLog::Write(void (*log)(const char*, ...), const char* format, va_list args)
{
    if (!Take())
        return;
    char line[MaxLineBytes];
    std::vsnprintf(line, sizeof line, format, args);
    log("%s", line);
}

void RefusalLog::Info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write(KernelLog::Info, format, args);
    va_end(args);
}

void RefusalLog::Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write(KernelLog::Error, format, args);
    va_end(args);
}
