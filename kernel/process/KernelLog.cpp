#include "kernel/process/KernelLog.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
long long fileBytes = 0;   // written to the file since Init
long long maxFileBytes = 0;  // 0: KernelLog::MaxFileBytes
bool fileFull = false;

// What a signal handler may use without the mutex: the open file's descriptor (-1 while closed)
// and the local offset from UTC, refreshed by every ordinary line.
std::atomic<int> unlockedFd{-1};
std::atomic<long> utcOffsetSeconds{0};

void RememberUtcOffset(const struct tm& local) { utcOffsetSeconds.store(local.tm_gmtoff); }

void WriteAll(int fd, const char* bytes, size_t count)
{
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

// Appends two decimal digits (three with width 3).
char* PutNumber(char* at, long value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

}  // namespace

KernelLog::KernelLog(const std::string& path)
{
    if (logObject != nullptr)
        throw std::runtime_error("singleton class error.");
    const std::string native = platform::WinToNative(path);
    // The previous run's log (its fault line, say) survives one more start.
    struct stat status;
    if (::stat(native.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        std::rename(native.c_str(), (native + ".1").c_str());
    logFile = std::fopen(native.c_str(), "w+");
    fileBytes = 0;
    fileFull = false;
    if (logFile != nullptr)
        unlockedFd.store(fileno(logFile));
}

KernelLog::~KernelLog()
{
    unlockedFd.store(-1);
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
    TimeText();  // takes the local offset from UTC for ErrorUnlocked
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
    RememberUtcOffset(local);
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
    if (logFile != nullptr && !fileFull) {
        const long long cap = maxFileBytes > 0 ? maxFileBytes : MaxFileBytes;
        const std::string time = TimeText();
        const long long line = static_cast<long long>(time.size() + std::strlen(level) + std::strlen(message) + 1);
        if (fileBytes + line > cap) {
            fileFull = true;
            std::fprintf(logFile, "%s [Error] the log reached %lld bytes; later lines go to standard output only\n",
                         time.c_str(), cap);
        } else {
            std::fprintf(logFile, "%s%s%s\n", time.c_str(), level, message);
            fileBytes += line;
        }
        std::fflush(logFile);
    }
    std::fprintf(stdout, "%s\n", message);
    std::fflush(stdout);
}

void KernelLog::SetMaxFileBytesForTest(long long bytes)
{
    std::lock_guard<std::mutex> lock(logMutex);
    maxFileBytes = bytes;
}

void KernelLog::ErrorUnlocked(const char* message)
{
    const int fd = unlockedFd.load();
    const size_t length = std::strlen(message);
    if (fd >= 0) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        long day = static_cast<long>((now.tv_sec + utcOffsetSeconds.load()) % 86400);
        if (day < 0)
            day += 86400;
        char head[32];
        char* at = head;
        at = PutNumber(at, day / 3600, 2);
        *at++ = ':';
        at = PutNumber(at, day / 60 % 60, 2);
        *at++ = ':';
        at = PutNumber(at, day % 60, 2);
        *at++ = '.';
        at = PutNumber(at, now.tv_nsec / 1000000, 3);
        static const char level[] = " [Error] ";
        std::memcpy(at, level, sizeof level - 1);
        at += sizeof level - 1;
        WriteAll(fd, head, static_cast<size_t>(at - head));
        WriteAll(fd, message, length);
        WriteAll(fd, "\n", 1);
    }
    WriteAll(STDOUT_FILENO, message, length);
    WriteAll(STDOUT_FILENO, "\n", 1);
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
