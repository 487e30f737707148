#include "LogStreamManager.h"

#include "ConsoleLogStream.h"
#include "FileLogStream.h"

namespace framework {

std::string MakeStreamName(const std::string& base, int* counter)
{
    return base + "_" + std::to_string((*counter)++);
}

LogStreamManager& LogStreamManager::Instance()
{
    // Never destroyed: handlers queued on the logging pool hold plain pointers to the streams.
    static LogStreamManager* instance = new LogStreamManager();
    return *instance;
}

LogStream* LogStreamManager::Find(const std::string& name) const
{
    auto found = streams_.find(name);
    return found == streams_.end() ? nullptr : found->second.get();
}

ConsoleLogStream* LogStreamManager::CreateConsoleStream()
{
    std::string name = MakeStreamName("console", &consoleCounter_);
    if (LogStream* existing = Find(name))
        return dynamic_cast<ConsoleLogStream*>(existing);
    ConsoleLogStream* stream = new ConsoleLogStream(name);
    streams_[name].reset(stream);
    return stream;
}

FileLogStream* LogStreamManager::CreateFileStream(const std::string& path)
{
    std::string filePath = path.empty() ? defaultFilePath : path;
    std::string name = MakeStreamName(filePath, &fileCounter_);
    if (LogStream* existing = Find(name))
        return dynamic_cast<FileLogStream*>(existing);
    FileLogStream* stream = new FileLogStream(filePath, singleFile, name);
    streams_[name].reset(stream);
    return stream;
}

}  // namespace framework
