#include "Settings.h"

#include <cstdlib>

namespace platform {

std::string GetSetting(const char* variable, const char* compiledDefault)
{
    const char* value = std::getenv(variable);
    return value != nullptr ? std::string(value) : std::string(compiledDefault);
}

}  // namespace platform
