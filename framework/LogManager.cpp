#include "LogManager.h"

#include "LogStreamManager.h"

namespace framework {

LogManager& LogManager::Instance()
{
    // Never destroyed: a line logged while the process exits still finds its logger.
    static LogManager* instance = new LogManager();
    return *instance;
}

Logger* LogManager::GetLogger(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = loggers_.find(name);
    if (found != loggers_.end())
        return found->second.get();
    std::unique_ptr<Logger> logger(new Logger(name));
    if (level_ != 0)
        logger->SetLevel(level_);
    Logger* result = logger.get();
    loggers_[name] = std::move(logger);
    return result;
}

Logger* LogManager::RegisterLogger(const std::string& name)
{
    Logger* logger = GetLogger(name);
    LogStream* stream = LogStreamManager::Instance().defaultStream;
    if (stream != nullptr)
        logger->AttachStream(stream);
    return logger;
}

void LogManager::SetLevel(int level)
{
    if (level < 1 || level > 5)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    level_ = level;
    for (auto& entry : loggers_)
        entry.second->SetLevel(level);
}

int LogManager::GetLevel() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return level_;
}

Logger* GetLogger(const std::string& name) { return LogManager::Instance().GetLogger(name); }

}  // namespace framework
