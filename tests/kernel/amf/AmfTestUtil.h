// Helpers of the codec tests: byte strings from hex text, hex text from bytes, and a deep
// comparison of two values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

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
inline std::string Hex(const std::string& text);

// A "VexaService.sol" file with the given entries (key, value, 00 each, as hex) in AMF0
// (version 0) or AMF3 (version 3).
inline std::string SolWithEntries(int version, const std::string& entriesHex)
{
    const std::string entries = Hex(entriesHex);
    const uint32_t length = static_cast<uint32_t>(16 + 2 + 11 + 4 + entries.size() - 6);
    std::string file = Hex("00 BF");
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back(static_cast<char>(length >> shift));
    file += "TCSO" + Hex("00 04 00 00 00 00 00 0B") + "VexaService" + Hex("00 00 00");
    file.push_back(static_cast<char>(version));
    return file + entries;
}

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

namespace detail {

inline std::string Quoted(const std::string& bytes)
{
    std::string text = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            text.push_back(static_cast<char>(c));
        else
            text += "\\x" + ToHex(std::string(1, static_cast<char>(c)));
    }
    return text + "\"";
}

// The graph of a value: for each identity how often it is referred to (copies and V_REFERENCEs
// alike), looking inside one full copy of each; and that full copy.
struct Identities {
    std::map<uint32_t, int> count;
    std::map<uint32_t, const Variant*> full;
};

inline void CountIdentities(const Variant& v, Identities& ids)
{
    if (v.RefId() != 0) {
        ++ids.count[v.RefId()];
        if (v.Type() == V_REFERENCE || !ids.full.emplace(v.RefId(), &v).second)
            return;
    }
    if (v.IsMapKind()) {
        for (const auto& member : v.Members())
            CountIdentities(member.second, ids);
    } else if (IsSequenceKind(v.Type())) {
        for (const Variant& item : v.Sequence().items)
            CountIdentities(item, ids);
    }
}

inline std::string ShapeOf(const Variant& v, const Identities& ids, std::map<uint32_t, int>& labels)
{
    std::string label;
    if (v.RefId() != 0 && ids.count.at(v.RefId()) > 1) {
        auto it = labels.find(v.RefId());
        if (it != labels.end())
            return "#" + std::to_string(it->second) + "#";
        // A reference met before its value: the value is shown here, as a writer sends it.
        auto full = ids.full.find(v.RefId());
        if (v.Type() == V_REFERENCE && full != ids.full.end())
            return ShapeOf(*full->second, ids, labels);
        const int n = static_cast<int>(labels.size()) + 1;
        labels[v.RefId()] = n;
        label = "#" + std::to_string(n) + "=";
    }
    const VariantType type = v.Type();
    std::string text = label + std::to_string(type) + ":";
    if (type == V_DOUBLE) {
        const double d = v.ToDouble();
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return text + std::to_string(bits);
    }
    if (IsNumericKind(type) || type == V_BOOL)
        return text + v.ToString();
    if (IsCalendarKind(type)) {
        const CalendarRecord r = v.ToCalendar();
        return text + (r.invalid ? std::string("invalid") : std::to_string(CalendarToSeconds(r)) + "." +
                                                                  std::to_string(r.milliseconds));
    }
    if (IsBytesKind(type))
        return text + Quoted(v.Bytes());
    if (v.IsMapKind()) {
        // The sealed order and the dynamic flag as a writer sends them: listed names first,
        // then any others in key order; dynamic when flagged or when there are dynamic members.
        const MapRecord& record = v.Map();
        std::vector<std::string> sealed;
        bool dynamic = record.dynamic;
        auto traits = record.members.find("____traits____");
        for (const auto& member : record.members)
            if (member.first != "____traits____" && !member.first.empty())
                dynamic = true;
        if (traits != record.members.end() && traits->second.Type() == V_MAP) {
            for (const std::string& name : record.sealedNames)
                if (traits->second.Members().count(name) != 0)
                    sealed.push_back(name);
            for (const auto& member : traits->second.Members())
                if (std::find(record.sealedNames.begin(), record.sealedNames.end(), member.first) ==
                    record.sealedNames.end())
                    sealed.push_back(member.first);
        }
        text += Quoted(record.typeName) + (record.isArray ? "A" : "") + (record.strict ? "S" : "") +
                (dynamic ? "D" : "") + "(";
        for (const std::string& name : sealed)
            text += Quoted(name);
        text += "){";
        for (const auto& member : record.members)
            text += Quoted(member.first) + ":" + ShapeOf(member.second, ids, labels) + ",";
        return text + "}";
    }
    if (IsSequenceKind(type)) {
        const SequenceRecord& record = v.Sequence();
        text += Quoted(record.typeName) + (record.fixed ? "F" : "") + "[" + ToHex(record.packed) + "|";
        for (const Variant& item : record.items)
            text += ShapeOf(item, ids, labels) + ",";
        return text + "]";
    }
    return text;
}

}  // namespace detail

// Canonical text of a value's graph: kinds and content, with values referred to more than once
// (one identity) labelled by their first appearance, so that sharing and cycles compare between
// two loads whose identities differ, whichever copy holds the value in full.
inline std::string Shape(const Variant& v)
{
    detail::Identities ids;
    detail::CountIdentities(v, ids);
    std::map<uint32_t, int> labels;
    return detail::ShapeOf(v, ids, labels);
}

inline bool SameVariant(const Variant& a, const Variant& b) { return Shape(a) == Shape(b); }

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

// Values both codecs' golden tables write. Sealed member x = true beside dynamic member y = false.
inline Variant SealedAndDynamic()
{
    Variant v;
    v.Member("____traits____").Member("x") = true;
    v.Member("y") = false;
    return v;
}

// One object {v: true} with an identity, held under both keys.
inline Variant SharedTwice(const std::string& first, const std::string& second)
{
    Variant shared;
    shared.Member("v") = true;
    shared.SetRefId(NewRefId());
    Variant v;
    v.Member(first) = shared;
    v.Member(second) = shared;
    return v;
}

// An object whose member "self" refers to the object.
inline Variant SelfCycle()
{
    const uint32_t id = NewRefId();
    Variant v;
    v.Member("self") = Variant::Reference(id);
    v.SetRefId(id);
    return v;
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
