#include "EngineRecord.h"

#include <cstdio>
#include <mutex>

#include "platform/PrefixPaths.h"

namespace engine {

namespace {
std::mutex recordMutex;
}

std::string RecordPath() { return platform::GetObjectsDir() + "/engine_calls"; }

void RecordCall(const std::string& line)
{
    std::lock_guard<std::mutex> lock(recordMutex);
    FILE* file = std::fopen(RecordPath().c_str(), "a");
    if (file == nullptr)
        return;
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
}

}  // namespace engine
