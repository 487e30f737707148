// The standard error stream as a log sink.
#pragma once

#include "LogStream.h"

namespace framework {

class ConsoleLogStream : public LogStream {
public:
    explicit ConsoleLogStream(const std::string& name) : LogStream(name) {}
    // Logging thread only. The line as it is: no line end added, no flush.
    void Write(std::string line) override;
};

}  // namespace framework
