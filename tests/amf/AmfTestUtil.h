// Helpers of the codec tests: byte strings from hex text, hex text from bytes, and a deep
// comparison of two values.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/amf/IOBuffer.h"
#include "kernel/amf/Variant.h"

namespace amf_test {

// The published "VexaService.sol" for the ports 11300 and 0, byte for byte.
constexpr const char* kFresh11300 =
    "00 BF 00 00 00 32 54 43 53 4F 00 04 00 00 00 00 00 0B 56 65 78 61 53 65 72 76 69 63 65 00 00 00 03 "
    "07 41 43 43 0A 0B 01 09 70 6F 72 74 05 40 C6 12 00 00 00 00 00 01 00";
constexpr const char* kFresh0 =
    "00 BF 00 00 00 32 54 43 53 4F 00 04 00 00 00 00 00 0B 56 65 78 61 53 65 72 76 69 63 65 00 00 00 03 "
    "07 41 43 43 0A 0B 01 09 70 6F 72 74 05 00 00 00 00 00 00 00 00 01 00";

// "0A 0B 01" -> the three bytes; spaces are ignored.
inline std::string Hex(const std::string& text)
{
    std::string bytes;
    int high = -1;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<char>(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

inline std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        if (!text.empty())
            text.push_back(' ');
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

// Hex of a text's bytes, for building expected encodings.
inline std::string TextHex(const std::string& text) { return ToHex(text); }

inline std::string Unread(const IOBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.ReadPointer()), buffer.Unread());
}

inline bool SameVariant(const Variant& a, const Variant& b)
{
    if (a.Type() != b.Type())
        return false;
    switch (a.Type()) {
    case V_NULL:
    case V_UNDEFINED: return true;
    case V_DOUBLE: {
        const double x = a.ToDouble(), y = b.ToDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case V_TIMESTAMP:
    case V_DATE:
    case V_TIME: return CalendarToSeconds(a.ToCalendar()) == CalendarToSeconds(b.ToCalendar());
    case V_TYPED_MAP:
    case V_MAP: {
        if (a.Type() == V_TYPED_MAP && a.GetTypeName() != b.GetTypeName())
            return false;
        if (a.IsArray() != b.IsArray() || a.MemberCount() != b.MemberCount())
            return false;
        auto i = a.Members().begin();
        auto j = b.Members().begin();
        for (; i != a.Members().end(); ++i, ++j)
            if (i->first != j->first || !SameVariant(i->second, j->second))
                return false;
        return true;
    }
    default: return a.ToString() == b.ToString();
    }
}

}  // namespace amf_test
