#include "Settings.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

// The value as the message shows it: control bytes escaped, so that the line stays one line.
std::string Shown(const std::string& value)
{
    constexpr size_t MaxShown = 64;
    std::string text;
    for (size_t i = 0; i < value.size() && i < MaxShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    if (value.size() > MaxShown)
        text += "...";
    return text;
}

}  // namespace

std::string GetSetting(const char* variable, const char* compiledDefault)
{
    const char* value = std::getenv(variable);
    return value != nullptr ? std::string(value) : std::string(compiledDefault);
}

bool ReadNumberSetting(const NumberSetting& setting, long long* value, std::string* problem)
{
    const char* raw = std::getenv(setting.variable);
    if (raw == nullptr) {
        *value = setting.compiledDefault;
        return true;
    }
    const std::string text = raw;
    // Nineteen digits could pass the largest long long; fewer never do.
    bool ok = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
    long long number = ok ? std::strtoll(text.c_str(), nullptr, 10) : 0;
    ok = ok && number >= setting.min && number <= setting.max;
    if (ok) {
        *value = number;
        return true;
    }
    if (problem != nullptr)
        *problem = std::string(setting.variable) + " \"" + Shown(text) + "\" is not a whole number of " + setting.unit +
                   " from " + std::to_string(setting.min) + " to " + std::to_string(setting.max);
    return false;
}

long long NumberSettingOrDefault(const NumberSetting& setting)
{
    long long value = 0;
    return ReadNumberSetting(setting, &value, nullptr) ? value : setting.compiledDefault;
}

}  // namespace platform
