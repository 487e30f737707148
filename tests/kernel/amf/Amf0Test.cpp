#include "kernel/amf/AMF0Serializer.h"

#include <gtest/gtest.h>

#include <functional>

#include "AmfTestUtil.h"
#include "kernel/amf/AmfReadLimits.h"
#include "kernel/amf/IOBuffer.h"
#include "kernel/amf/Variant.h"

using amf_test::Hex;
using amf_test::Scalar;
using amf_test::ToHex;

namespace {

struct ReadCase {
    const char* name;
    const char* hex;                              // the value, then any bytes left for later
    size_t left;                                  // bytes the read must leave
    std::function<void(const Variant&)> check;
};

class Amf0ReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Amf0ReadTest, ReadsValueAndLeavesTheRest)
{
    amf_test::ExpectRead<AMF0Serializer>(Hex(GetParam().hex), GetParam().left, GetParam().check);
}

TEST_P(Amf0ReadTest, EveryPrefixFails)
{
    amf_test::ExpectEveryPrefixFails<AMF0Serializer>(Hex(GetParam().hex), GetParam().left);
}

void ExpectDouble(const Variant& v, double expected)
{
    ASSERT_EQ(V_DOUBLE, v.Type());
    EXPECT_EQ(expected, v.ToDouble());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Amf0ReadTest,
    ::testing::Values(
        ReadCase{"NumberZero", "00 00 00 00 00 00 00 00 00", 0, [](const Variant& v) { ExpectDouble(v, 0.0); }},
        ReadCase{"NumberNegative", "00 C0 14 00 00 00 00 00 00 FF", 1, [](const Variant& v) { ExpectDouble(v, -5.0); }},
        ReadCase{"BooleanFalse", "01 00", 0, [](const Variant& v) { EXPECT_FALSE(v.ToBool()); }},
        ReadCase{"BooleanTrue", "01 01", 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_BOOL, v.Type());
                     EXPECT_TRUE(v.ToBool());
                 }},
        ReadCase{"BooleanAnyNonZeroIsTrue", "01 02", 0, [](const Variant& v) { EXPECT_TRUE(v.ToBool()); }},
        ReadCase{"EmptyString", "02 00 00", 0, [](const Variant& v) { EXPECT_TRUE(v == ""); }},
        ReadCase{"String", "02 00 03 61 62 63 05", 1, [](const Variant& v) { EXPECT_TRUE(v == "abc"); }},
        ReadCase{"LongString", "0C 00 00 00 03 61 00 63", 0,
                 [](const Variant& v) { EXPECT_TRUE(v == std::string("a\0c", 3)); }},
        ReadCase{"Null", "05", 0, [](const Variant& v) { EXPECT_EQ(V_NULL, v.Type()); }},
        ReadCase{"UndefinedStaysUndefined", "06 06", 1, [](const Variant& v) { EXPECT_EQ(V_UNDEFINED, v.Type()); }},
        ReadCase{"Date", "0B 42 73 E6 01 6A 18 00 00 FF FE", 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_TIMESTAMP, v.Type());
                     EXPECT_EQ("2013-05-01T12:34:56.000", v.ToString());
                 }},
        ReadCase{"DateKeepsMilliseconds", "0B 42 73 E6 01 6A 1F B0 00 00 00", 0,
                 [](const Variant& v) { EXPECT_EQ(1367411696123.0, CalendarToMillis(v.ToCalendar())); }},
        ReadCase{"DateBefore1970", "0B C0 8F 40 00 00 00 00 00 00 00", 0,
                 [](const Variant& v) { EXPECT_EQ("1969-12-31T23:59:59.000", v.ToString()); }},
        ReadCase{"DateNotANumberIsAnInvalidDate", "0B 7F F8 00 00 00 00 00 00 00 00", 0,
                 [](const Variant& v) { EXPECT_TRUE(v.ToCalendar().invalid); }},
        ReadCase{"Unsupported", "0D 05", 1, [](const Variant& v) { EXPECT_EQ(V_UNSUPPORTED, v.Type()); }},
        ReadCase{"XmlDocument", "0F 00 00 00 04 3C 61 2F 3E", 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_XML_DOCUMENT, v.Type());
                     EXPECT_EQ("<a/>", v.Bytes());
                 }},
        ReadCase{"EmptyObject", "03 00 00 09", 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_MAP, v.Type());
                     EXPECT_FALSE(v.IsArray());
                     EXPECT_EQ(0u, v.MemberCount());
                 }},
        ReadCase{"ObjectWithDuplicateKey", "03 00 01 61 00 3F F0 00 00 00 00 00 00 00 01 61 05 00 00 09", 0,
                 [](const Variant& v) {
                     ASSERT_EQ(1u, v.MemberCount());
                     EXPECT_EQ(V_NULL, v.Members().at("a").Type());
                 }},
        ReadCase{"EmptyEcmaArray", "08 00 00 00 00 00 00 09", 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_MAP, v.Type());
                     EXPECT_TRUE(v.IsArray());
                     EXPECT_EQ(0u, v.MemberCount());
                 }},
        ReadCase{"EcmaArrayIndexKeys", "08 00 00 00 02 00 01 30 05 00 01 31 01 01 00 01 37 05 00 00 09", 0,
                 [](const Variant& v) {
                     EXPECT_TRUE(v.HasMember("0x00000000"));
                     EXPECT_TRUE(v.HasMember("0x00000001"));
                     EXPECT_TRUE(v.HasMember("7"));
                     EXPECT_EQ(3u, v.MemberCount());
                 }},
        ReadCase{"EcmaArrayNegativeKey", "08 00 00 00 01 00 02 2D 31 05 00 00 09", 0,
                 [](const Variant& v) { EXPECT_TRUE(v.HasMember("0xffffffff")); }},
        ReadCase{"EcmaArrayCountIsOnlyAHint", "08 00 00 00 05 00 01 30 05 00 00 09", 0,
                 [](const Variant& v) {
                     EXPECT_TRUE(v.IsArray());
                     EXPECT_TRUE(v.HasMember("0x00000000"));
                 }},
        ReadCase{"StrictArray", "0A 00 00 00 02 05 01 01", 0,
                 [](const Variant& v) {
                     ASSERT_TRUE(v.IsArray());
                     EXPECT_TRUE(v.Map().strict);
                     EXPECT_EQ(V_NULL, v.Members().at("0x00000000").Type());
                     EXPECT_TRUE(v.Members().at("0x00000001").ToBool());
                 }},
        ReadCase{"EmptyStrictArray", "0A 00 00 00 00", 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_MAP, v.Type());
                     EXPECT_TRUE(v.IsArray());
                 }},
        ReadCase{"TypedObject", "10 00 01 54 00 01 78 02 00 01 79 00 00 09", 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_TYPED_MAP, v.Type());
                     EXPECT_EQ("T", v.GetTypeName());
                     EXPECT_TRUE(v.Members().at("x") == "y");
                 }},
        // Slots: the outer object 0, the inner one 1, before their members are read.
        ReadCase{"ReferenceToEarlierObject",
                 "03 00 01 61 03 00 01 78 00 3F F0 00 00 00 00 00 00 00 00 09 00 01 62 07 00 01 00 00 09", 0,
                 [](const Variant& v) {
                     const Variant& b = v.Members().at("b");
                     ASSERT_EQ(V_MAP, b.Type());
                     EXPECT_EQ(1.0, b.Members().at("x").ToDouble());
                     EXPECT_NE(0u, b.RefId());
                     EXPECT_TRUE(b.SameAs(v.Members().at("a")));
                 }},
        ReadCase{"ReferenceToValueBeingReadIsACycle", "03 00 01 73 07 00 00 00 00 09", 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_REFERENCE, v.Members().at("s").Type());
                     EXPECT_NE(0u, v.RefId());
                     EXPECT_EQ(v.RefId(), v.Members().at("s").RefId());
                 }},
        // Dates take no slot: reference 1 is the object after the date.
        ReadCase{"DatesTakeNoReferenceSlot", "0A 00 00 00 03 0B 42 73 E6 01 6A 18 00 00 00 00 03 00 00 09 07 00 01", 0,
                 [](const Variant& v) {
                     const Variant& third = v.Members().at("0x00000002");
                     ASSERT_EQ(V_MAP, third.Type());
                     EXPECT_FALSE(third.IsArray());
                 }},
        ReadCase{"ReferenceToArraysAndTypedObjects",
                 "0A 00 00 00 04 08 00 00 00 00 00 00 09 10 00 01 54 00 00 09 07 00 01 07 00 02", 0,
                 [](const Variant& v) {
                     EXPECT_TRUE(v.Members().at("0x00000002").IsArray());
                     EXPECT_EQ("T", v.Members().at("0x00000003").GetTypeName());
                 }},
        ReadCase{"SwitchToAmf3", "11 04 7F", 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_INT32, v.Type());
                     EXPECT_EQ(127, v.ToInt32());
                 }},
        ReadCase{"SwitchToAmf3ByteArray", "11 0C 07 61 62 63", 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_BYTEARRAY, v.Type());
                     EXPECT_EQ("abc", v.ToString());
                 }}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(Amf0ReadFailureTest, UnsupportedMarkersConsumeNothing)
{
    for (int marker : {0x04, 0x09, 0x0E, 0x12, 0xFF}) {
        IOBuffer buffer;
        buffer.Append(std::string(1, static_cast<char>(marker)) + Hex("00 00 00 00"));
        AMF0Serializer amf0;
        Variant value;
        EXPECT_FALSE(amf0.Read(buffer, value)) << marker;
        EXPECT_EQ(5u, buffer.Unread()) << marker;
    }
}

TEST(Amf0ReadFailureTest, ReferencesReachOnlyIntoTheirOwnValue)
{
    AMF0Serializer amf0;
    Variant value;
    IOBuffer buffer;
    buffer.Append(Hex("07 00 00"));
    EXPECT_FALSE(amf0.Read(buffer, value));  // nothing to refer to

    // A later top-level value cannot refer to an earlier one.
    IOBuffer two;
    two.Append(Hex("03 00 00 09 07 00 00"));
    ASSERT_TRUE(amf0.Read(two, value));
    EXPECT_FALSE(amf0.Read(two, value));
    EXPECT_EQ(3u, two.Unread());
}

TEST(Amf0ReadFailureTest, EmptyBufferChangesNothing)
{
    IOBuffer buffer;
    AMF0Serializer amf0;
    Variant value("kept");
    EXPECT_FALSE(amf0.Read(buffer, value));
    EXPECT_TRUE(value == "kept");
}

std::string Nested(int depth)
{
    std::string bytes;
    for (int i = 0; i < depth - 1; ++i)
        bytes += Hex("03 00 01 61");
    bytes += Hex("05");
    for (int i = 0; i < depth - 1; ++i)
        bytes += Hex("00 00 09");
    return bytes;
}

TEST(Amf0LimitTest, ReferencesCostWhatTheyCostInTheInput)
{
    // A strict array of 1000 nulls, then 10000 references to it: 11002 values in the input, and
    // every reference shares the one array.
    std::string bytes = Hex("0A 00 00 27 11 0A 00 00 03 E8") + std::string(1000, '\x05');
    for (int i = 0; i < 10000; ++i)
        bytes += Hex("07 00 01");
    IOBuffer buffer;
    buffer.Append(bytes);
    AMF0Serializer amf0;
    Variant value;
    ASSERT_TRUE(amf0.Read(buffer, value));
    EXPECT_EQ(0u, buffer.Unread());
    const Variant& first = value.Members().at(IndexKey(0));
    const Variant& last = value.Members().at(IndexKey(10000));
    EXPECT_EQ(1000u, last.MemberCount());
    EXPECT_EQ(first.Storage(), last.Storage());

    // The references still count: one value each.
    IOBuffer again;
    again.Append(bytes);
    AmfReadLimits tight(64, 11001, 1000);
    AMF0Serializer limited(&tight);
    EXPECT_FALSE(limited.Read(again, value));
}

TEST(Amf0LimitTest, NestingDepthIsCapped)
{
    for (int depth : {64, 65}) {
        IOBuffer buffer;
        buffer.Append(Nested(depth));
        AMF0Serializer amf0;
        Variant value;
        EXPECT_EQ(depth <= static_cast<int>(AmfReadLimits::kMaxDepth), amf0.Read(buffer, value)) << depth;
    }
}

TEST(Amf0ReferenceTest, ReplacedMemberStaysReferable)
{
    // {a: X {v: 1}, a: null, b: X by reference}: the second "a" replaces X, which "b" still reads.
    IOBuffer buffer;
    buffer.Append(Hex("03 00 01 61 03 00 01 76 00 3F F0 00 00 00 00 00 00 00 00 09 00 01 61 05 "
                      "00 01 62 07 00 01 00 00 09"));
    AMF0Serializer amf0;
    Variant value;
    ASSERT_TRUE(amf0.Read(buffer, value));
    EXPECT_EQ(V_NULL, value.Members().at("a").Type());
    EXPECT_EQ(1.0, value.Members().at("b").Members().at("v").ToDouble());
}

TEST(Amf0LimitTest, ValueCountIsCapped)
{
    // A strict array of more nulls than the budget allows.
    const uint32_t count = 600000;
    IOBuffer buffer;
    buffer.Append(Hex("0A"));
    buffer.Append(std::string{static_cast<char>(count >> 24), static_cast<char>(count >> 16),
                              static_cast<char>(count >> 8), static_cast<char>(count)});
    buffer.Append(std::string(count, '\x05'));
    AMF0Serializer amf0;
    Variant value;
    EXPECT_FALSE(amf0.Read(buffer, value));

    IOBuffer small;
    small.Append(Hex("0A 00 00 00 03 05 05 05"));
    AmfReadLimits tight(64, 3, 1000);
    AMF0Serializer limited(&tight);
    EXPECT_FALSE(limited.Read(small, value));  // four values: the array and its three members
}

struct WriteCase {
    const char* name;
    std::function<Variant()> make;
    const char* hex;
};

class Amf0WriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(Amf0WriteTest, WritesGoldenBytes)
{
    IOBuffer buffer;
    AMF0Serializer amf0;
    ASSERT_TRUE(amf0.Write(buffer, GetParam().make()));
    EXPECT_EQ(GetParam().hex, ToHex(amf_test::Unread(buffer)));
}

// What was written reads back to a value that goes out as the same bytes.
TEST_P(Amf0WriteTest, WrittenBytesReadBackAndGoOutUnchanged)
{
    IOBuffer input;
    input.Append(Hex(GetParam().hex));
    AMF0Serializer amf0;
    Variant value;
    ASSERT_TRUE(amf0.Read(input, value));
    ASSERT_EQ(0u, input.Unread());
    IOBuffer output;
    ASSERT_TRUE(amf0.Write(output, value));
    EXPECT_EQ(GetParam().hex, ToHex(amf_test::Unread(output)));
}

Variant StrictArray(std::initializer_list<uint32_t> indexes)
{
    Variant v;
    for (uint32_t i : indexes)
        v.MemberAt(i) = true;
    v.SetIsArray(true);
    v.Map().strict = true;
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Amf0WriteTest,
    ::testing::Values(
        WriteCase{"Null", [] { return Variant(); }, "05"},
        WriteCase{"Undefined", [] { return Variant::Undefined(); }, "06"},
        WriteCase{"True", Scalar(true), "01 01"}, WriteCase{"False", Scalar(false), "01 00"},
        WriteCase{"UInt16AsNumber", Scalar(static_cast<uint16_t>(11300)), "00 40 C6 12 00 00 00 00 00"},
        WriteCase{"Int8AsNumber", Scalar(static_cast<int8_t>(-1)), "00 BF F0 00 00 00 00 00 00"},
        WriteCase{"EmptyString", [] { return Variant(""); }, "02 00 00"},
        WriteCase{"Timestamp",
                  amf_test::SampleTimestamp,
                  "0B 42 73 E6 01 6A 18 00 00 00 00"},
        WriteCase{"KeyOrderFirst",
                  [] {
                      Variant v;
                      v.Member("zz") = true;
                      v.Member("duration") = true;
                      v.Member("app") = true;
                      return v;
                  },
                  "03 00 03 61 70 70 01 01 00 08 64 75 72 61 74 69 6F 6E 01 01 00 02 7A 7A 01 01 00 00 09"},
        WriteCase{"ArrayIndexKeysAsDecimal",
                  [] {
                      Variant v;
                      v.MemberAt(0) = true;
                      v.MemberAt(1) = false;
                      v.SetIsArray(true);
                      return v;
                  },
                  "08 00 00 00 02 00 01 30 01 01 00 01 31 01 00 00 00 09"},
        WriteCase{"NegativeKeyWrittenAsRead",
                  [] {
                      Variant v;
                      v.MemberAt(4294967295u) = true;
                      v.SetIsArray(true);
                      return v;
                  },
                  "08 00 00 00 01 00 02 2D 31 01 01 00 00 09"},
        WriteCase{"HexLookalikeKeyUnchanged",
                  [] {
                      Variant v;
                      v.Member("0x0000000A") = true;
                      return v;
                  },
                  "03 00 0A 30 78 30 30 30 30 30 30 30 41 01 01 00 00 09"},
        WriteCase{"TypedObject",
                  [] {
                      Variant v;
                      v.Member("x") = "y";
                      v.SetTypeName("T");
                      return v;
                  },
                  "10 00 01 54 00 01 78 02 00 01 79 00 00 09"},
        WriteCase{"SealedMembersBecomeMembers", amf_test::SealedAndDynamic,
                  "03 00 01 78 01 01 00 01 79 01 00 00 00 09"},
        WriteCase{"ByteArrayThroughAmf3", [] { return Variant::ByteArray("abc"); }, "11 0C 07 61 62 63"},
        WriteCase{"XmlThroughAmf3", [] { return Variant::Xml("<b/>"); }, "11 0B 09 3C 62 2F 3E"},
        WriteCase{"VectorThroughAmf3",
                  [] {
                      Variant v = Variant::Sequence(V_VECTOR_INT);
                      v.Sequence().packed = Hex("00 00 00 07");
                      return v;
                  },
                  "11 0D 03 00 00 00 00 07"},
        WriteCase{"Unsupported", [] { return Variant::Unsupported(); }, "0D"},
        // An object's keys go out as they were read, an index key's look-alike too.
        WriteCase{"ObjectKeysGoOutAsTheyAre",
                  [] {
                      Variant v;
                      v.Member("0x0000000a") = true;
                      return v;
                  },
                  "03 00 0A 30 78 30 30 30 30 30 30 30 61 01 01 00 00 09"},
        // An array's text key "-1" read after its index -1: a reader keeps the later one only.
        WriteCase{"ArrayKeysAReaderWouldMergeGoOutOnce",
                  [] {
                      Variant v;
                      v.MemberAt(4294967295u) = true;
                      v.Member("-1") = false;
                      v.SetIsArray(true);
                      return v;
                  },
                  "08 00 00 00 01 00 02 2D 31 01 00 00 00 09"},
        WriteCase{"XmlDocument", [] { return Variant::XmlDocument("<a/>"); }, "0F 00 00 00 04 3C 61 2F 3E"},
        WriteCase{"DateBefore1970WithMilliseconds", [] { return Variant::Timestamp(MillisToCalendar(-1500)); },
                  "0B C0 97 70 00 00 00 00 00 00 00"},
        WriteCase{"StrictArrayStaysStrict", [] { return StrictArray({0, 1}); }, "0A 00 00 00 02 01 01 01 01"},
        WriteCase{"StrictArrayWithAGapIsAnEcmaArray", [] { return StrictArray({0, 2}); },
                  "08 00 00 00 02 00 01 30 01 01 00 01 32 01 01 00 00 09"},
        WriteCase{"SharedObjectGoesOutAsAReference", [] { return amf_test::SharedTwice("a", "b"); },
                  "03 00 01 61 03 00 01 76 01 01 00 00 09 00 01 62 07 00 01 00 00 09"},
        WriteCase{"CycleGoesOutAsAReference", amf_test::SelfCycle,
                  "03 00 04 73 65 6C 66 07 00 00 00 00 09"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(Amf0WriteTest, ReferenceToAValueWrittenLaterSendsTheValue)
{
    // Read in this order: "z" = X {y: Y {back: X}}, then "a" = Y by reference. Written in key
    // order, "a" comes first: Y goes out there in full, X inside it, and "z" refers to X.
    IOBuffer buffer;
    buffer.Append(Hex("03 00 01 7A 03 00 01 79 03 00 04 62 61 63 6B 07 00 01 00 00 09 00 00 09 "
                      "00 01 61 07 00 02 00 00 09"));
    AMF0Serializer amf0;
    Variant value;
    ASSERT_TRUE(amf0.Read(buffer, value));
    IOBuffer written;
    ASSERT_TRUE(amf0.Write(written, value));
    EXPECT_EQ("03 00 01 61 03 00 04 62 61 63 6B 03 00 01 79 07 00 01 00 00 09 00 00 09 00 01 7A 07 00 02 00 00 09",
              ToHex(amf_test::Unread(written)));
    Variant back;
    ASSERT_TRUE(amf0.Read(written, back));
    EXPECT_EQ(amf_test::Shape(value), amf_test::Shape(back));
}

TEST(Amf0WriteTest, StringLengthEdge)
{
    IOBuffer buffer;
    AMF0Serializer amf0;
    ASSERT_TRUE(amf0.Write(buffer, Variant(std::string(65535, 'a'))));
    EXPECT_EQ(Hex("02 FF FF"), amf_test::Unread(buffer).substr(0, 3));
    EXPECT_EQ(65538u, buffer.Unread());

    IOBuffer longBuffer;
    ASSERT_TRUE(amf0.Write(longBuffer, Variant(std::string(65536, 'a'))));
    EXPECT_EQ(Hex("0C 00 01 00 00"), amf_test::Unread(longBuffer).substr(0, 5));
    EXPECT_EQ(65541u, longBuffer.Unread());
}

TEST(Amf0WriteTest, KeysOf65536BytesFail)
{
    Variant v;
    v.Member(std::string(65536, 'k')) = true;
    IOBuffer buffer;
    AMF0Serializer amf0;
    EXPECT_FALSE(amf0.Write(buffer, v));

    Variant ok;
    ok.Member(std::string(65535, 'k')) = true;
    IOBuffer okBuffer;
    EXPECT_TRUE(amf0.Write(okBuffer, ok));

    Variant typed;
    typed.SetTypeName(std::string(65536, 'T'));
    IOBuffer typedBuffer;
    EXPECT_FALSE(amf0.Write(typedBuffer, typed));
    EXPECT_EQ(0u, typedBuffer.Unread());
}

// Values written and read back come out the same (numbers come back as doubles, so the corpus
// holds doubles).
TEST(Amf0RoundTripTest, CorpusSurvives)
{
    std::vector<Variant> corpus;
    corpus.emplace_back();
    corpus.push_back(Variant::Undefined());
    for (double d : {0.0, -0.0, 1.5, -1e300, 4294967296.0}) {
        Variant v;
        v = d;
        corpus.push_back(v);
    }
    corpus.emplace_back(std::string("with\0zero", 9));
    corpus.emplace_back(std::string(70000, 'L'));
    CalendarRecord r;
    r.yearsSince1900 = 130;
    r.month = 11;
    r.dayOfMonth = 31;
    r.hours = 23;
    corpus.emplace_back(r);
    Variant nested;
    nested.Member("a").Member("b") = "c";
    nested.Member("list").MemberAt(0) = true;
    nested.Member("list").MemberAt(5) = "gap";
    nested.Member("list").MemberAt(4294967295u) = "minus one";
    nested.Member("list").Member("name") = "x";
    nested.Member("list").SetIsArray(true);
    nested.Member("empty").SetIsArray(true);
    nested.Member("").Member("emptyKey") = true;
    nested.Member("bytes") = Variant::ByteArray(std::string("\0\1\2", 3));
    Variant typed;
    typed.Member("y") = "z";
    typed.SetTypeName("flash.Thing");
    nested.Member("typed") = typed;
    corpus.push_back(nested);

    for (const Variant& value : corpus) {
        IOBuffer buffer;
        AMF0Serializer amf0;
        ASSERT_TRUE(amf0.Write(buffer, value));
        Variant back;
        ASSERT_TRUE(amf0.Read(buffer, back));
        EXPECT_EQ(0u, buffer.Unread());
        EXPECT_TRUE(amf_test::SameVariant(value, back)) << ToHex(amf_test::Unread(buffer));
    }
}

}  // namespace
