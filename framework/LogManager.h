// The one table of named loggers, created on first use and kept until process exit.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/noncopyable.hpp>

#include "Logger.h"

namespace framework {

class LogManager : private boost::noncopyable {
public:
    // Any thread.
    static LogManager& Instance();

    // Any thread. The logger of that name, created (without streams, at the manager level when
    // that is set) on first use.
    Logger* GetLogger(const std::string& name);
    // Main thread during start-up. GetLogger, then the default stream attached when there is one.
    Logger* RegisterLogger(const std::string& name);
    // Main thread during start-up. Outside 1..5 ignored; else applied to every logger, now and later.
    void SetLevel(int level);
    int GetLevel() const;

private:
    LogManager() : level_(0) {}

    // Loggers may be created from several threads (the updater thread, the main thread).
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Logger>> loggers_;
    int level_;
};

// Any thread. LogManager::Instance().GetLogger(name).
Logger* GetLogger(const std::string& name);

}  // namespace framework
