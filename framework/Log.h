// Writing to a named logger. Lines are formatted on the caller's thread and written to each
// accepted sink by the one thread of LoggingPool, in the order of the calls.
#pragma once

#include <string>

#include "LogManager.h"

namespace framework {

// Levels: 1 ERROR, 2 WARN, 3 EVENT, 4 INFO, 5 DEBUG. A message passes a sink whose level is at
// least its own.
enum LogLevel { LOG_ERROR = 1, LOG_WARN = 2, LOG_EVENT = 3, LOG_INFO = 4, LOG_DEBUG = 5 };

constexpr int MaxLogMessage = 2047;
constexpr int MaxLogLine = 4095;

// Any thread. The format is always the caller's literal; outside text goes in as an argument.
// Nothing happens when the logger has no stream; a line meeting a stopped LoggingPool is dropped.
void Log(Logger* logger, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// "ERROR" .. "DEBUG" for 1..5, "INVALID" otherwise.
const char* LogLevelName(int level);
// Local time "YYYY-MM-DD hh:mm:ss.mmm".
std::string LogTimeString();
// Local time "YYYYMMDD-hhmmss-mmm", for backup names.
std::string BackupTimeString();

}  // namespace framework
