#include "Logger.h"

#include "LogStream.h"

namespace framework {

void Logger::SetLevel(int level)
{
    if (level < 1 || level > 5)
        return;
    level_ = level;
    for (auto& entry : streams_)
        entry.second->SetLevel(level);
}

void Logger::AttachStream(LogStream* stream)
{
    if (stream == nullptr)
        return;
    streams_.insert(std::make_pair(stream->GetName(), stream));
}

std::vector<LogStream*> Logger::Streams() const
{
    std::vector<LogStream*> result;
    result.reserve(streams_.size());
    for (const auto& entry : streams_)
        result.push_back(entry.second);
    return result;
}

}  // namespace framework
