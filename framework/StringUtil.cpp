#include "StringUtil.h"

#include <limits>

namespace framework {

namespace {

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool ParseDigits(const std::string& text, size_t from, bool negative, int64_t* value)
{
    if (from >= text.size())
        return false;
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    for (size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        unsigned digit = static_cast<unsigned>(c - '0');
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

}  // namespace

std::string TrimWhitespace(const std::string& text)
{
    size_t first = 0;
    while (first < text.size() && IsWhitespace(text[first]))
        ++first;
    size_t last = text.size();
    while (last > first && IsWhitespace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

bool ParseDecimalInt64(const std::string& text, int64_t* value)
{
    bool negative = !text.empty() && text[0] == '-';
    size_t from = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    return ParseDigits(text, from, negative, value);
}

bool ParseDecimalInt32(const std::string& text, int32_t* value)
{
    int64_t wide = 0;
    if (!ParseDecimalInt64(text, &wide) || wide < std::numeric_limits<int32_t>::min() ||
        wide > std::numeric_limits<int32_t>::max())
        return false;
    *value = static_cast<int32_t>(wide);
    return true;
}

bool ParseDigitsInt64(const std::string& text, int64_t* value) { return ParseDigits(text, 0, false, value); }

std::string ToLowerAscii(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

bool HasControlCharacter(const std::string& text)
{
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

}  // namespace framework
