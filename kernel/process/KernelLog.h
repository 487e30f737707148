// The kernel's own plain log, "Kernel.log" in the data folder. Each line is the local time of
// day with milliseconds, " [Error] " or " [Info] " and the message; the message alone is echoed
// to standard output. The file stops growing at MaxFileBytes (one line says so; later lines only
// go to standard output, a fault line still goes to the file), and the previous run's log is kept
// once as "Kernel.log.1" before a start empties it.
#pragma once

#include <cstdarg>
#include <string>

// Path of the kernel log, set by Init.
extern std::string KernelLogPath;

class KernelLog {
public:
    static constexpr long long MaxFileBytes = 64LL * 1024 * 1024;

    // Main thread, before the kernel thread starts. A log with content is first renamed to the
    // path with ".1" (replacing the older one); then the path is opened with "w+". A log that
    // cannot be opened writes only to standard output.
    static void Init(const std::string& path);
    // Main thread, after the kernel thread has ended. A write racing Close waits for it and then
    // writes nothing.
    static void Close();
    // Kernel thread (any thread is safe). Write nothing before Init or after Close.
    static void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void Info(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Any thread, signal handlers included: async-signal-safe. Takes no lock and calls no stdio:
    // while the log is open, one [Error] line with the message as it stands (no format) goes to
    // the descriptor the log keeps open with write(2); the message goes to standard output in any
    // case. The time is the local time of day with the offset from UTC taken at Init or at the
    // latest ordinary line.
    static void ErrorUnlocked(const char* message);

    // Any thread. "hh:mm:ss.mmm" local time of day.
    static std::string TimeText();

    // Tests: the cap in place of MaxFileBytes (0 restores it); takes effect at the next Init.
    static void SetMaxFileBytesForTest(long long bytes);

    KernelLog(const KernelLog&) = delete;
    KernelLog& operator=(const KernelLog&) = delete;

private:
    explicit KernelLog(const std::string& path);
    ~KernelLog();
    static void Write(const char* level, const char* format, va_list args);
};
