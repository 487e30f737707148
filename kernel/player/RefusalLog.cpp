#include "kernel/player/RefusalLog.h"

#include <cstdarg>

#include "kernel/player/LogLineBudget.h"
#include "kernel/process/KernelLog.h"

namespace {

constexpr size_t MaxLineBytes = 512;

LogLineBudget budget(RefusalLog::LinesPerWindow, RefusalLog::WindowMs);

}  // namespace

void RefusalLog::Reset()
{
    budget.Reset();
}

bool RefusalLog::Take()
{
    int leftOut = 0;
    if (!budget.Take(leftOut))
        return false;
    if (leftOut > 0)
        KernelLog::Info("%d lines about refused connections were left out", leftOut);
    return true;
}

void RefusalLog::Write(void (*log)(const char*, ...), const char* format, va_list args)
{
    if (!Take())
        return;
    LogLineBudget::WriteLine(log, MaxLineBytes, format, args);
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
