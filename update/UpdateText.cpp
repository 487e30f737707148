#include "UpdateText.h"

#include <cstdlib>
#include <vector>

#include "framework/SplitString.h"

namespace {

constexpr size_t MaxSerialDigits = 18;

}  // namespace

void SplitToSet(const std::string& text, const std::string& delimiter, std::set<std::string>& out)
{
    std::vector<std::string> pieces;
    framework::SplitString(text, delimiter, pieces);
    out.insert(pieces.begin(), pieces.end());
}

void SplitVersionRange(const std::string& text, const std::string& delimiter, std::string& low, std::string& high)
{
    std::vector<std::string> pieces;
    framework::SplitString(text, delimiter, pieces);
    if (pieces.size() == 2) {
        low = pieces[0];
        high = pieces[1];
    } else {
        low = "0.0.0.0";
        high = "0.0.0.0";
    }
}

VersionNumber ParseVersion(const std::string& text)
{
    // p0 = -1; p(k) = first '.' at or after p(k-1) + 1, or -1; part k starts at p(k-1) + 1.
    long positions[4] = {-1, -1, -1, -1};
    for (int k = 1; k < 4; ++k) {
        size_t from = static_cast<size_t>(positions[k - 1] + 1);
        size_t dot = from <= text.size() ? text.find('.', from) : std::string::npos;
        positions[k] = dot == std::string::npos ? -1 : static_cast<long>(dot);
    }
    int32_t parts[4];
    for (int k = 0; k < 4; ++k) {
        size_t start = static_cast<size_t>(positions[k] + 1);
        parts[k] = start <= text.size() ? std::atoi(text.c_str() + start) : 0;
    }
    VersionNumber version;
    version.major = parts[0];
    version.minor = parts[1];
    version.build = parts[2];
    version.revision = parts[3];
    return version;
}

bool ParseSerial(const std::string& text, uint64_t& value)
{
    if (text.empty() || text.size() > MaxSerialDigits)
        return false;
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    value = result;
    return true;
}
