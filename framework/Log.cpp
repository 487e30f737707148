#include "Log.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include <boost/asio/post.hpp>

#include "IOServicePool.h"
#include "LogStream.h"
#include "platform/ThreadId.h"

namespace framework {

namespace {

struct LocalTime {
    struct tm fields;
    int milliseconds;
};

LocalTime Now()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    LocalTime result;
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &result.fields);
    result.milliseconds = static_cast<int>(now.tv_usec / 1000);
    return result;
}

}  // namespace

const char* LogLevelName(int level)
{
    switch (level) {
    case LOG_ERROR: return "ERROR";
    case LOG_WARN: return "WARN";
    case LOG_EVENT: return "EVENT";
    case LOG_INFO: return "INFO";
    case LOG_DEBUG: return "DEBUG";
    default: return "INVALID";
    }
}

// The formats are the two literals below; both take the same seven fields.
static std::string LocalTimeText(const char* format)
{
    LocalTime t = Now();
    char text[64];
    std::snprintf(text, sizeof text, format, t.fields.tm_year + 1900, t.fields.tm_mon + 1, t.fields.tm_mday,
                  t.fields.tm_hour, t.fields.tm_min, t.fields.tm_sec, t.milliseconds);
    return text;
}

std::string LogTimeString() { return LocalTimeText("%04d-%02d-%02d %02d:%02d:%02d.%03d"); }

std::string BackupTimeString() { return LocalTimeText("%04d%02d%02d-%02d%02d%02d-%03d"); }

void Log(Logger* logger, int level, const char* format, ...)
{
    if (logger == nullptr || !logger->HasStreams())
        return;
    char message[MaxLogMessage + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    char line[MaxLogLine + 1];
    std::snprintf(line, sizeof line, "[%s] <%s> [%s] [%d] %s", LogTimeString().c_str(), LogLevelName(level),
                  logger->GetName().c_str(), static_cast<int>(GetCurrentThreadId()), message);
    std::string text(line);

    for (LogStream* stream : logger->Streams()) {
        if (level > stream->GetLevel())
            continue;
        boost::shared_ptr<boost::asio::io_service> service = LoggingPool.GetIoService();
        if (!service)
            return;  // the logging pool has stopped: the line is dropped
        boost::asio::post(*service, [stream, text] { stream->Write(text); });
    }
}

}  // namespace framework
