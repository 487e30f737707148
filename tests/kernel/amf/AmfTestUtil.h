// Helpers of the codec tests: byte strings from hex text, hex text from bytes, and a deep
// comparison of two values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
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

// 2013-05-01 12:34:56 UTC, the timestamp of the date vectors (1367411696000 ms).
inline Variant SampleTimestamp()
{
    CalendarRecord r;
    r.yearsSince1900 = 113;
    r.month = 4;
    r.dayOfMonth = 1;
    r.hours = 12;
    r.minutes = 34;
    r.seconds = 56;
    return Variant(r);
}

// A maker of a value holding the scalar, for tables of cases.
template <typename T>
std::function<Variant()> Scalar(T value)
{
    return [value] {
        Variant v;
        v = value;
        return v;
    };
}

// Reads one value with a fresh serializer: it must succeed, leave the given number of bytes and
// pass the check.
template <typename Serializer>
void ExpectRead(const std::string& bytes, size_t left, const std::function<void(const Variant&)>& check)
{
    IOBuffer buffer;
    buffer.Append(bytes);
    Serializer serializer;
    Variant value;
    ASSERT_TRUE(serializer.Read(buffer, value));
    EXPECT_EQ(left, buffer.Unread());
    check(value);
}

// Every proper prefix of a valid encoding is incomplete and must fail.
template <typename Serializer>
void ExpectEveryPrefixFails(const std::string& bytes, size_t left)
{
    for (size_t n = 0; n + left < bytes.size(); ++n) {
        IOBuffer buffer;
        buffer.Append(bytes.substr(0, n));
        Serializer serializer;
        Variant value;
        EXPECT_FALSE(serializer.Read(buffer, value)) << "prefix of " << n << " bytes";
    }
}

}  // namespace amf_test
