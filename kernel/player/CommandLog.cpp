#include "kernel/player/CommandLog.h"

#include "kernel/process/KernelLog.h"

namespace {
constexpr size_t MaxLineBytes = 4096;
}

bool CommandLog::Take()
{
    int leftOut = 0;
    if (!budget_.Take(leftOut))
        return false;
    if (leftOut > 0)
        KernelLog::Info("[session=%d] %d command lines were left out", sessionId_, leftOut);
    return true;
}

void CommandLog::Write(void (*log)(const char*, ...), const char* format, va_list args)
{
    if (!Take())
        return;
    LogLineBudget::WriteLine(log, MaxLineBytes, format, args);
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
