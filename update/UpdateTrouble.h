// Every outcome of the updater told where an operator sees it whatever the framework log setting:
// one line on the kernel's standard error, and one in the kernel's own log through a hook the
// program installs once that log is open. Any thread.
#pragma once

#include "UpdateLog.h"

// Writes "VexaKernel: update: <message>" (one line: line ends of the message dropped, other
// control bytes shown as \xNN) on standard error and hands the message to the hook. Trouble is a
// refusal or a failure; the other kind is a finished cycle.
void ReportUpdateTrouble(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportUpdateOutcome(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Main thread. The kernel log's writer of these lines (trouble says which kind); null for none.
// Lines told before the first hook was set (the first cycle may end before the kernel log is
// open) are kept, up to MaxHeldUpdateLines, and handed to it when it is set.
typedef void (*UpdateLineHook)(bool trouble, const char* message);
void SetUpdateTroubleHook(UpdateLineHook hook);

constexpr size_t MaxHeldUpdateLines = 64;

// An ERROR line of the "update" logger that is also told on standard error and in the kernel log.
// The arguments are evaluated twice: pass only values, never calls with side effects.
#define UPDATE_TROUBLE(function, format, ...)                                         \
    do {                                                                              \
        UPDATE_LOG(::framework::LOG_ERROR, function, format, ##__VA_ARGS__);          \
        ReportUpdateTrouble(format, ##__VA_ARGS__);                                   \
    } while (0)
