#include "kernel/player/CommandLog.h"

#include <cstdio>

#include "kernel/process/KernelClock.h"
#include "kernel/process/KernelLog.h"
#include "platform/Clock.h"

namespace {
constexpr size_t MaxLineBytes = 4096;
}

bool CommandLog::Take()
{
    const int now = KernelClock();
    if (!windowOpen_ || platform::ClockDiff(now, windowStart_) >= WindowMs) {
        windowOpen_ = true;
        windowStart_ = now;
        lines_ = 0;
    }
    if (lines_ >= LinesPerWindow) {
        ++leftOut_;
        return false;
    }
    ++lines_;
    if (leftOut_ > 0) {
        KernelLog::Info("[session=%d] %d command lines were left out", sessionId_, leftOut_);
        leftOut_ = 0;
    }
    return true;
}

void CommandLog::Write(void (*log)(const char*, ...), const char* format, va_list args)
{
    if (!Take())
        return;
    char line[MaxLineBytes];
    std::vsnprintf(line, sizeof line, format, args);
    log("%s", line);
}

void CommandLog::Info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write(KernelLog::Info, format, args);
    va_end(args);
}

void CommandLog::Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write(KernelLog::Error, format, args);
    va_end(args);
}
