// A budget of kernel-log lines: at most a number of lines per window of time, counting the ones
// left out so the next line written can be preceded by one saying how many. Kernel thread only.
#pragma once

#include <cstdarg>
#include <cstddef>

class LogLineBudget {
public:
    constexpr LogLineBudget(int linesPerWindow, int windowMs) : linesPerWindow_(linesPerWindow), windowMs_(windowMs) {}

    // Whether a line may be written now; notes a left-out one otherwise. When it may, leftOut is
    // the number of lines left out since the last one written (0 for none), to be reported first.
    bool Take(int& leftOut);

    // Lines left out in the current window and not yet reported.
    int LeftOut() const { return leftOut_; }

    // A fresh budget.
    void Reset();

    // One line through log (KernelLog::Info or KernelLog::Error), cut to maxLineBytes - 1 bytes
    // (at most 4095).
    static void WriteLine(void (*log)(const char*, ...), size_t maxLineBytes, const char* format, va_list args);

private:
    int linesPerWindow_;
    int windowMs_;
    bool windowOpen_ = false;
    int windowStart_ = 0;
    int lines_ = 0;
    int leftOut_ = 0;
};
