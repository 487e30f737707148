#include "kernel/process/KernelLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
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
std::string logNative;       // the log's native path
int logFd = -1;              // its descriptor; the number stays the same across roll-overs
bool logOpen = false;
long long fileBytes = 0;     // written to the current file
long long maxFileBytes = 0;  // 0: KernelLog::MaxFileBytes
bool fileStopped = false;    // the file could not roll over: later lines go to standard output only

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

std::string KeptName(const std::string& path, int number) { return path + "." + std::to_string(number); }

// Moves the names along: ".2" to ".3" and so on (the oldest is replaced), then the log to ".1".
// rename(2) moves a name, never what a link standing there points to. False when the log itself
// could not be moved.
bool RollNames(const std::string& path)
{
    for (int number = KernelLog::KeptFiles - 1; number >= 1; --number)
        std::rename(KeptName(path, number).c_str(), KeptName(path, number + 1).c_str());
    return std::rename(path.c_str(), KeptName(path, 1).c_str()) == 0;
}

// A new file at the path: never a file or link that stood there (it is removed first).
int CreateLogFile(const std::string& path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        ::unlink(path.c_str());
    }
    return -1;
}

// The full log becomes ".1" and a new one takes its descriptor number, which a signal handler
// may hold at this moment. Under logMutex.
bool RollOver()
{
    if (!RollNames(logNative))
        return false;
    const int fresh = CreateLogFile(logNative);
    if (fresh < 0)
        return false;
    const bool moved = ::dup3(fresh, logFd, O_CLOEXEC) >= 0;
    ::close(fresh);
    if (moved)
        fileBytes = 0;
    return moved;
}

}  // namespace

KernelLog::KernelLog(const std::string& path)
{
    if (logObject != nullptr)
        throw std::runtime_error("singleton class error.");
    logNative = platform::WinToNative(path);
    // The previous run's log (its fault line, say) is kept like a full one.
    struct stat status;
    if (::lstat(logNative.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        RollNames(logNative);
    logFd = CreateLogFile(logNative);
    fileBytes = 0;
    fileStopped = false;
    unlockedFd.store(logFd);
}

KernelLog::~KernelLog()
{
    unlockedFd.store(-1);
    if (logFd >= 0) {
        ::close(logFd);
        logFd = -1;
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
    if (logFd >= 0 && !fileStopped) {
        const long long cap = maxFileBytes > 0 ? maxFileBytes : MaxFileBytes;
        std::string line = TimeText() + level + message + "\n";
        if (fileBytes > 0 && fileBytes + static_cast<long long>(line.size()) > cap && !RollOver()) {
            fileStopped = true;
            line = TimeText() + " [Error] the log reached " + std::to_string(fileBytes) +
                   " bytes and could not roll over; later lines go to standard output only\n";
        }
        WriteAll(logFd, line.data(), line.size());
        fileBytes += static_cast<long long>(line.size());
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
    // Each line leaves in one write, so it never interleaves with another thread's line.
    char line[1024];
    const size_t length = std::min(std::strlen(message), sizeof line - 64);
    const int fd = unlockedFd.load();
    if (fd >= 0) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        long day = static_cast<long>((now.tv_sec + utcOffsetSeconds.load()) % 86400);
        if (day < 0)
            day += 86400;
        char* at = line;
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
        std::memcpy(at, message, length);
        at += length;
        *at++ = '\n';
        WriteAll(fd, line, static_cast<size_t>(at - line));
    }
    std::memcpy(line, message, length);
    line[length] = '\n';
    WriteAll(STDOUT_FILENO, line, length + 1);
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
