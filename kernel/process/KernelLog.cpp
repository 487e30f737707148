#include "kernel/process/KernelLog.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "platform/PrefixPaths.h"

std::string KernelLogPath;

namespace {

// Guards the file and the open flag: Close may run while the kernel thread still writes.
std::mutex logMutex;
KernelLog* logObject = nullptr;
FILE* logFile = nullptr;
bool logOpen = false;

}  // namespace

KernelLog::KernelLog(const std::string& path)
{
    if (logObject != nullptr)
        throw std::runtime_error("singleton class error.");
    logFile = std::fopen(platform::WinToNative(path).c_str(), "w+");
}

KernelLog::~KernelLog()
{
    if (logFile != nullptr) {
        std::fflush(logFile);
        std::fclose(logFile);
        logFile = nullptr;
    }
}

void KernelLog::Init(const std::string& path)
{
    std::lock_guard<std::mutex> lock(logMutex);
    KernelLogPath = path;
    if (logObject == nullptr)
        logObject = new KernelLog(path);
    logOpen = true;
}

void KernelLog::Close()
{
    std::lock_guard<std::mutex> lock(logMutex);
    if (!logOpen)
        return;
    logOpen = false;
    delete logObject;
    logObject = nullptr;
}

std::string KernelLog::TimeText()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    struct tm local;
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_usec / 1000));
    return text;
}

void KernelLog::Write(const char* level, const char* format, va_list args)
{
    std::lock_guard<std::mutex> lock(logMutex);
    if (!logOpen)
        return;
    char message[4096];
    std::vsnprintf(message, sizeof message, format, args);
    if (logFile != nullptr) {
        std::fprintf(logFile, "%s%s%s\n", TimeText().c_str(), level, message);
        std::fflush(logFile);
    }
    std::fprintf(stdout, "%s\n", message);
    std::fflush(stdout);
}

void KernelLog::Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write(" [Error] ", format, args);
    va_end(args);
}

void KernelLog::Info(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write(" [Info] ", format, args);
    va_end(args);
}
