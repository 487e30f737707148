// Why an update cycle was refused or a download failed, told where an operator sees it whatever
// the framework log setting: one line on the kernel's standard error, and one in the kernel's own
// log through a hook the program installs. Any thread.
#pragma once

#include "UpdateLog.h"

// Writes "VexaKernel: update: <message>" (one line, line ends of the message dropped) on standard
// error and hands the message to the hook, if one is set.
void ReportUpdateTrouble(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Main thread, before the updater starts. The kernel log's writer of these lines; null for none.
void SetUpdateTroubleHook(void (*hook)(const char* message));

// An ERROR line of the "update" logger that is also told on standard error and in the kernel log.
// The arguments are evaluated twice: pass only values, never calls with side effects.
#define UPDATE_TROUBLE(function, format, ...)                                         \
    do {                                                                              \
        UPDATE_LOG(::framework::LOG_ERROR, function, format, ##__VA_ARGS__);          \
        ReportUpdateTrouble(format, ##__VA_ARGS__);                                   \
    } while (0)
