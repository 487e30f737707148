// A named logger: a set of sinks by name. Owned by the LogManager; lives until process exit.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>

namespace framework {

class LogStream;

class Logger : private boost::noncopyable {
public:
    explicit Logger(const std::string& name) : name_(name), level_(0) {}

    // Main thread during start-up. Outside 1..5 ignored; otherwise sets this logger's level and
    // that of every stream attached now (streams are shared with other loggers).
    void SetLevel(int level);
    // Main thread during start-up. Null ignored; a stream whose name is taken is not attached.
    void AttachStream(LogStream* stream);

    // Any thread once start-up is over.
    std::string GetName() const { return name_; }
    int GetLevel() const { return level_; }
    bool HasStreams() const { return !streams_.empty(); }
    // The streams in ascending name order.
    std::vector<LogStream*> Streams() const;

private:
    std::map<std::string, LogStream*> streams_;
    const std::string name_;
    int level_;  // 0: never set
};

}  // namespace framework
