// Kernel-log lines about connections the front end refuses or closes. A flood of junk
// connections would otherwise write a line each without limit, so at most LinesPerWindow such
// lines are written per WindowMs; the next line after a quiet spell says how many were left out.
// Kernel thread only.
#pragma once

#include <cstdarg>

class RefusalLog {
public:
    static constexpr int LinesPerWindow = 20;
    static constexpr int WindowMs = 10000;

    static void Info(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Tests: a fresh budget.
    static void Reset();

private:
    // Whether a line may be written now; notes a left-out one otherwise.
    static bool Take();
    // One line through log (KernelLog::Info or KernelLog::Error) when the budget allows.
    static void Write(void (*log)(const char*, ...), const char* format, va_list args);
};
