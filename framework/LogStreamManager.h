// The one table of log sinks by name, created on first use and kept until process exit.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <boost/noncopyable.hpp>

namespace framework {

class LogStream;
class ConsoleLogStream;
class FileLogStream;

class LogStreamManager : private boost::noncopyable {
public:
    // Any thread.
    static LogStreamManager& Instance();

    // Main thread during start-up. The stream console_N (N counting console streams), made at
    // level 5 on first use; null when that name belongs to a stream of another kind.
    ConsoleLogStream* CreateConsoleStream();
    // Main thread during start-up. A file stream on path (defaultFilePath when empty) named
    // path + "_" + N (N counting file streams), in the current singleFile mode; null when that
    // name belongs to a stream of another kind.
    FileLogStream* CreateFileStream(const std::string& path);
    std::string GetDefaultFilePath() const { return defaultFilePath; }
    // Any thread. The registered stream of that name, or null.
    LogStream* Find(const std::string& name) const;

    // Set by the start-up code before it creates streams and registers loggers.
    LogStream* defaultStream = nullptr;
    std::string defaultFilePath = "./log.log";
    bool singleFile = false;

private:
    LogStreamManager() = default;

    std::map<std::string, std::unique_ptr<LogStream>> streams_;
    int consoleCounter_ = 0;
    int fileCounter_ = 0;
};

// base + "_" + counter in decimal; the counter then goes up by one.
std::string MakeStreamName(const std::string& base, int* counter);

}  // namespace framework
