// The kernel's own plain log, "Kernel.log" in the data folder. Each line is the local time of
// day with milliseconds, " [Error] " or " [Info] " and the message; the message alone is echoed
// to standard output. At MaxFileBytes the file rolls over: it becomes "Kernel.log.1" (".1"
// becomes ".2" and so on, the oldest of KeptFiles dropped) and a new "Kernel.log" goes on with
// the latest lines. A start rolls the previous run's log the same way, so the kept files hold the
// previous runs too. The log never writes through a link planted at any of these names.
#pragma once

#include <cstdarg>
#include <string>

// Path of the kernel log, set by Init.
extern std::string KernelLogPath;

class KernelLog {
public:
    // Seven players' per-pass lines fill this in about 1.5 hours.
    static constexpr long long MaxFileBytes = 64LL * 1024 * 1024;
    // Earlier files kept beside the log: at most (1 + KeptFiles) * MaxFileBytes on the disk.
    static constexpr int KeptFiles = 3;

    // Main thread, before the kernel thread starts. A log with content is first rolled over; then
    // a new file is created at the path (whatever else stood there, a link say, is removed first).
    // A log that cannot be created writes only to standard output.
    static void Init(const std::string& path);
    // Main thread, after the kernel thread has ended. A write racing Close waits for it and then
    // writes nothing.
    static void Close();
    // Kernel thread (any thread is safe). Write nothing before Init or after Close. Each line
    // reaches the file in one write, with its line break.
    static void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void Info(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Any thread, signal handlers included: async-signal-safe. Takes no lock and calls no stdio:
    // while the log is open, one [Error] line with the message as it stands (no format) goes to
    // the descriptor the log keeps open with one write(2); the message goes to standard output in
    // any case. The time is the local time of day with the offset from UTC taken at Init or at the
    // latest ordinary line.
    static void ErrorUnlocked(const char* message);

    // Any thread. "hh:mm:ss.mmm" local time of day.
    static std::string TimeText();

    // Tests: the cap in place of MaxFileBytes (0 restores it), from the next line on.
    static void SetMaxFileBytesForTest(long long bytes);

    KernelLog(const KernelLog&) = delete;
    KernelLog& operator=(const KernelLog&) = delete;

private:
    explicit KernelLog(const std::string& path);
    ~KernelLog();
    static void Write(const char* level, const char* format, va_list args);
};
