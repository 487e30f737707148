// A sink of the loggers. Streams are owned by the LogStreamManager and live until process exit.
#pragma once

#include <atomic>
#include <string>

#include <boost/noncopyable.hpp>

namespace framework {

class LogStream : private boost::noncopyable {
public:
    explicit LogStream(const std::string& name) : level_(5), name_(name) {}
    virtual ~LogStream() {}
    // Logging thread only.
    virtual void Write(std::string line) = 0;

    // Any thread.
    std::string GetName() const { return name_; }
    int GetLevel() const { return level_.load(); }
    // Main thread during start-up; a level outside 1..5 is the caller's to refuse.
    void SetLevel(int level) { level_.store(level); }

private:
    std::atomic<int> level_;
    const std::string name_;
};

}  // namespace framework
