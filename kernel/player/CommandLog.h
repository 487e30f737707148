// The kernel-log lines of one session's commands. A player sends a few commands a second; a
// connection that floods them would otherwise write a flushed line each without limit, so at most
// LinesPerWindow lines are written per WindowMs, and the first line of a later window is preceded
// by one saying how many were left out. Kernel thread only.
#pragma once

#include <cstdarg>

#include "kernel/player/LogLineBudget.h"

class CommandLog {
public:
    // Far above what a player's commands and heartbeats (a few per second) write.
    static constexpr int LinesPerWindow = 50;
    static constexpr int WindowMs = 5000;

    explicit CommandLog(int sessionId) : sessionId_(sessionId), budget_(LinesPerWindow, WindowMs) {}

    void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Lines left out in the current window and not yet reported.
    int LeftOut() const { return budget_.LeftOut(); }

private:
    bool Take();
    void Write(void (*log)(const char*, ...), const char* format, va_list args);

    int sessionId_;
    LogLineBudget budget_;
};
