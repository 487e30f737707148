// Helpers shared by the fuzz targets: cutting one input into the pieces a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

// The input as text, cut at every occurrence of the separator (an empty part where two meet).
inline std::vector<std::string> SplitInput(const uint8_t* data, size_t size, const std::string& separator)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

inline std::string Part(const std::vector<std::string>& parts, size_t index)
{
    return index < parts.size() ? parts[index] : std::string();
}

// Fails the run: the property does not hold for this input.
[[noreturn]] inline void PropertyFailed() { __builtin_trap(); }

}  // namespace fuzzing
