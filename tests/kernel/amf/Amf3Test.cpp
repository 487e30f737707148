#include "kernel/amf/AMF3Serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "AmfTestUtil.h"
#include "kernel/amf/AmfReadLimits.h"
#include "kernel/amf/IOBuffer.h"
#include "kernel/amf/Variant.h"

using amf_test::Hex;
using amf_test::Scalar;
using amf_test::ToHex;

namespace {

const char* const kCollection = "flex.messaging.io.ArrayCollection";

// The AMF3 inline string form of a text, without marker.
std::string InlineString(const std::string& text)
{
    IOBuffer buffer;
    AMF3Serializer amf3;
    amf3.WriteString(buffer, text, false);
    return amf_test::Unread(buffer);
}

struct U29Case {
    uint32_t value;
    const char* hex;
};

void PrintTo(const U29Case& c, std::ostream* out) { *out << c.value << " as " << c.hex; }

class U29Test : public ::testing::TestWithParam<U29Case> {};

TEST_P(U29Test, WritesAndReadsBoundaries)
{
    IOBuffer buffer;
    AMF3Serializer amf3;
    ASSERT_TRUE(amf3.WriteU29(buffer, GetParam().value));
    EXPECT_EQ(GetParam().hex, ToHex(amf_test::Unread(buffer)));
    buffer.Append(Hex("AA"));
    uint32_t back = 0;
    ASSERT_TRUE(amf3.ReadU29(buffer, back));
    EXPECT_EQ(GetParam().value, back);
    EXPECT_EQ(1u, buffer.Unread());
}

INSTANTIATE_TEST_SUITE_P(Boundaries, U29Test,
                         ::testing::Values(U29Case{0, "00"}, U29Case{127, "7F"}, U29Case{128, "81 00"},
                                           U29Case{16383, "FF 7F"}, U29Case{16384, "81 80 00"},
                                           U29Case{2097151, "FF FF 7F"}, U29Case{2097152, "80 C0 80 00"},
                                           U29Case{536870911, "FF FF FF FF"}),
                         [](const ::testing::TestParamInfo<U29Case>& info) {
                             return "Value" + std::to_string(info.param.value);
                         });

TEST(U29Test, ValuesOf29BitsAndMoreAreNotWritten)
{
    IOBuffer buffer;
    AMF3Serializer amf3;
    EXPECT_FALSE(amf3.WriteU29(buffer, 536870912));
    EXPECT_EQ(0u, buffer.Unread());
    uint32_t value;
    buffer.Append(Hex("FF FF FF"));
    EXPECT_FALSE(amf3.ReadU29(buffer, value));
}

struct ReadCase {
    const char* name;
    std::string bytes;  // the value, then any bytes left for later
    size_t left;
    std::function<void(const Variant&)> check;
};

class Amf3ReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Amf3ReadTest, ReadsValueAndLeavesTheRest)
{
    amf_test::ExpectRead<AMF3Serializer>(GetParam().bytes, GetParam().left, GetParam().check);
}

TEST_P(Amf3ReadTest, EveryPrefixFails)
{
    amf_test::ExpectEveryPrefixFails<AMF3Serializer>(GetParam().bytes, GetParam().left);
}

void ExpectInt(const Variant& v, int32_t expected)
{
    ASSERT_EQ(V_INT32, v.Type());
    EXPECT_EQ(expected, v.ToInt32());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Amf3ReadTest,
    ::testing::Values(
        ReadCase{"UndefinedStaysUndefined", Hex("00"), 0, [](const Variant& v) { EXPECT_EQ(V_UNDEFINED, v.Type()); }},
        ReadCase{"Null", Hex("01 01"), 1, [](const Variant& v) { EXPECT_EQ(V_NULL, v.Type()); }},
        ReadCase{"False", Hex("02"), 0, [](const Variant& v) { EXPECT_FALSE(v.ToBool()); }},
        ReadCase{"True", Hex("03"), 0, [](const Variant& v) { EXPECT_TRUE(v.ToBool()); }},
        ReadCase{"IntegerOneByte", Hex("04 7F"), 0, [](const Variant& v) { ExpectInt(v, 127); }},
        ReadCase{"IntegerMinusOne", Hex("04 FF FF FF FF"), 0, [](const Variant& v) { ExpectInt(v, -1); }},
        ReadCase{"IntegerLargestPositive", Hex("04 BF FF FF FF"), 0, [](const Variant& v) { ExpectInt(v, 268435455); }},
        ReadCase{"IntegerMostNegative", Hex("04 C0 80 80 00"), 0, [](const Variant& v) { ExpectInt(v, -268435456); }},
        ReadCase{"Double", Hex("05 40 14 00 00 00 00 00 00"), 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_DOUBLE, v.Type());
                     EXPECT_EQ(5.0, v.ToDouble());
                 }},
        ReadCase{"EmptyString", Hex("06 01"), 0, [](const Variant& v) { EXPECT_TRUE(v == ""); }},
        ReadCase{"String", Hex("06 07 61 62 63"), 0, [](const Variant& v) { EXPECT_TRUE(v == "abc"); }},
        ReadCase{"Date", Hex("08 01 42 73 E6 01 6A 18 00 00"), 0,
                 [](const Variant& v) { EXPECT_EQ("2013-05-01T12:34:56.000", v.ToString()); }},
        ReadCase{"DenseArray", Hex("09 05 01 04 01 04 02"), 0,
                 [](const Variant& v) {
                     ASSERT_TRUE(v.IsArray());
                     EXPECT_EQ(2u, v.MemberCount());
                     EXPECT_EQ(2, v.Members().at("0x00000001").ToInt32());
                 }},
        ReadCase{"EmptyArray", Hex("09 01 01"), 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_MAP, v.Type());
                     EXPECT_TRUE(v.IsArray());
                 }},
        ReadCase{"AssociativeArray", Hex("09 03 03 6B 06 03 76 01 03"), 0,
                 [](const Variant& v) {
                     EXPECT_TRUE(v.Members().at("k") == "v");
                     EXPECT_TRUE(v.Members().at("0x00000000").ToBool());
                 }},
        ReadCase{"Object", Hex("0A 0B 01 03 61 04 05 01"), 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_MAP, v.Type());
                     EXPECT_FALSE(v.IsArray());
                     EXPECT_EQ(5, v.Members().at("a").ToInt32());
                 }},
        ReadCase{"SealedMembers", Hex("0A 1B 01 03 78 04 01 03 79 04 02 01"), 0,
                 [](const Variant& v) {
                     EXPECT_EQ(1, v.Members().at("____traits____").Members().at("x").ToInt32());
                     EXPECT_EQ(2, v.Members().at("y").ToInt32());
                 }},
        ReadCase{"SealedOnlyNotDynamic", Hex("0A 13 01 03 78 02"), 0,
                 [](const Variant& v) { EXPECT_EQ(1u, v.Members().at("____traits____").MemberCount()); }},
        ReadCase{"ArrayCollection", Hex("0A 07") + InlineString(kCollection) + Hex("09 03 01 04 05"), 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_TYPED_MAP, v.Type());
                     EXPECT_EQ(kCollection, v.GetTypeName());
                     EXPECT_EQ(5, v.Members().at("0x00000000").ToInt32());
                 }},
        ReadCase{"EmptyByteArray", Hex("0C 01"), 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_BYTEARRAY, v.Type());
                     EXPECT_EQ("", v.ToString());
                 }},
        ReadCase{"ByteArray", Hex("0C 07 61 00 63"), 0,
                 [](const Variant& v) { EXPECT_EQ(std::string("a\0c", 3), v.ToString()); }},
        ReadCase{"DateKeepsMilliseconds", Hex("08 01 42 73 E6 01 6A 1F B0 00"), 0,
                 [](const Variant& v) {
                     EXPECT_EQ("2013-05-01T12:34:56.000", v.ToString());
                     EXPECT_EQ(123, v.ToCalendar().milliseconds);
                 }},
        ReadCase{"DateBefore1970", Hex("08 01 C0 97 70 00 00 00 00 00"), 0,
                 [](const Variant& v) {
                     EXPECT_EQ(-1500.0, CalendarToMillis(v.ToCalendar()));
                     EXPECT_EQ("1969-12-31T23:59:58.000", v.ToString());
                 }},
        ReadCase{"DateNotANumberIsAnInvalidDate", Hex("08 01 7F F8 00 00 00 00 00 00"), 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_TIMESTAMP, v.Type());
                     EXPECT_TRUE(v.ToCalendar().invalid);
                 }},
        ReadCase{"XmlDocument", Hex("07 09 3C 61 2F 3E"), 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_XML_DOCUMENT, v.Type());
                     EXPECT_EQ("<a/>", v.Bytes());
                 }},
        ReadCase{"Xml", Hex("0B 09 3C 62 2F 3E 01"), 1,
                 [](const Variant& v) {
                     ASSERT_EQ(V_XML, v.Type());
                     EXPECT_EQ("<b/>", v.Bytes());
                 }},
        ReadCase{"VectorInt", Hex("0D 05 00 00 00 00 07 FF FF FF FE"), 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_VECTOR_INT, v.Type());
                     EXPECT_FALSE(v.Sequence().fixed);
                     EXPECT_EQ("00 00 00 07 FF FF FF FE", ToHex(v.Sequence().packed));
                 }},
        ReadCase{"FixedVectorUInt", Hex("0E 03 01 FF FF FF FF"), 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_VECTOR_UINT, v.Type());
                     EXPECT_TRUE(v.Sequence().fixed);
                     EXPECT_EQ("FF FF FF FF", ToHex(v.Sequence().packed));
                 }},
        ReadCase{"VectorDouble", Hex("0F 03 00 40 14 00 00 00 00 00 00"), 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_VECTOR_DOUBLE, v.Type());
                     EXPECT_EQ(8u, v.Sequence().packed.size());
                 }},
        ReadCase{"VectorObject", Hex("10 05 00 03 54 04 01 01"), 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_VECTOR_OBJECT, v.Type());
                     EXPECT_EQ("T", v.Sequence().typeName);
                     ASSERT_EQ(2u, v.Sequence().items.size());
                     EXPECT_EQ(1, v.Sequence().items[0].ToInt32());
                     EXPECT_EQ(V_NULL, v.Sequence().items[1].Type());
                 }},
        ReadCase{"DictionaryWithKeysOfAnyKind", Hex("11 05 01 06 03 6B 04 01 0A 0B 01 01 03"), 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_DICTIONARY, v.Type());
                     EXPECT_TRUE(v.Sequence().fixed);  // weak keys
                     const auto& items = v.Sequence().items;
                     ASSERT_EQ(4u, items.size());
                     EXPECT_TRUE(items[0] == "k");
                     EXPECT_EQ(1, items[1].ToInt32());
                     EXPECT_EQ(V_MAP, items[2].Type());
                     EXPECT_TRUE(items[3].ToBool());
                 }},
        ReadCase{"NamedClassKeepsSealedOrder", Hex("0A 23 03 54 03 79 03 78 04 01 04 02"), 0,
                 [](const Variant& v) {
                     ASSERT_EQ(V_TYPED_MAP, v.Type());
                     EXPECT_EQ("T", v.GetTypeName());
                     EXPECT_FALSE(v.Map().dynamic);
                     EXPECT_EQ((std::vector<std::string>{"y", "x"}), v.Map().sealedNames);
                     EXPECT_EQ(2, v.Members().at("____traits____").Members().at("x").ToInt32());
                 }},
        ReadCase{"NamedClassWithDynamicMembers", Hex("0A 1B 03 54 03 78 04 01 03 7A 02 01"), 0,
                 [](const Variant& v) {
                     EXPECT_EQ("T", v.GetTypeName());
                     EXPECT_TRUE(v.Map().dynamic);
                     EXPECT_EQ(1, v.Members().at("____traits____").Members().at("x").ToInt32());
                     EXPECT_FALSE(v.Members().at("z").ToBool());
                 }}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// Reads a run of values with one serializer, as one stream.
std::vector<Variant> ReadStream(const std::string& bytes, size_t count, bool* ok)
{
    IOBuffer buffer;
    buffer.Append(bytes);
    AMF3Serializer amf3;
    std::vector<Variant> values(count);
    *ok = true;
    for (Variant& value : values)
        if (!amf3.Read(buffer, value)) {
            *ok = false;
            break;
        }
    return values;
}

TEST(Amf3ReferenceTest, StringTable)
{
    bool ok;
    // The empty string takes no slot: reference 0 is "abc".
    auto values = ReadStream(Hex("06 01 06 07 61 62 63 06 00"), 3, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(values[2] == "abc");
    ReadStream(Hex("06 07 61 62 63 06 02"), 2, &ok);
    EXPECT_FALSE(ok);
    // Keys and class names fill the same table.
    values = ReadStream(Hex("0A 0B 01 03 61 01 01 06 00"), 2, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(values[1] == "a");
}

TEST(Amf3ReferenceTest, OneObjectTableForEveryComplexKind)
{
    // Empty byte array (slot 0), date (slot 1), object (slot 2), then references to each.
    bool ok;
    auto values = ReadStream(Hex("0C 01 08 01 42 73 E6 01 6A 18 00 00 0A 0B 01 03 61 02 01 "
                                 "0C 00 08 02 0A 04"),
                             6, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(V_BYTEARRAY, values[3].Type());
    EXPECT_EQ("2013-05-01T12:34:56.000", values[4].ToString());
    EXPECT_FALSE(values[5].Members().at("a").ToBool());
    ReadStream(Hex("0C 01 0C 02"), 2, &ok);
    EXPECT_FALSE(ok);
}

TEST(Amf3ReferenceTest, ContainersTakeTheirSlotBeforeTheirChildren)
{
    // An array holding an empty object, then references 0 and 1.
    bool ok;
    auto values = ReadStream(Hex("09 03 01 0A 0B 01 01 09 00 0A 02"), 3, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(values[1].IsArray());
    EXPECT_EQ(1u, values[1].MemberCount());
    EXPECT_FALSE(values[2].IsArray());
    EXPECT_EQ(0u, values[2].MemberCount());
}

TEST(Amf3ReferenceTest, SharedAndCircularValuesKeepTheirIdentity)
{
    // An object holding itself, and an array holding one object twice.
    bool ok;
    auto values = ReadStream(Hex("0A 0B 01 03 73 0A 00 01 09 05 01 0A 01 01 0A 04"), 2, &ok);
    ASSERT_TRUE(ok);
    const Variant& self = values[0].Members().at("s");
    ASSERT_EQ(V_REFERENCE, self.Type());
    EXPECT_NE(0u, values[0].RefId());
    EXPECT_EQ(values[0].RefId(), self.RefId());
    const Variant& first = values[1].Members().at("0x00000000");
    const Variant& second = values[1].Members().at("0x00000001");
    EXPECT_NE(0u, first.RefId());
    EXPECT_TRUE(first.SameAs(second));
    EXPECT_NE(values[0].RefId(), first.RefId());
}

TEST(Amf3ReferenceTest, ReplacedMemberStaysReferable)
{
    // {a: X {v: 1}, a: null, b: X by reference}: the second "a" replaces X, which "b" still reads.
    bool ok;
    auto values = ReadStream(Hex("0A 0B 01 03 61 0A 01 03 76 04 01 01 00 01 03 62 0A 02 01"), 1, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(V_NULL, values[0].Members().at("a").Type());
    EXPECT_EQ(1, values[0].Members().at("b").Members().at("v").ToInt32());
}

TEST(Amf3ReferenceTest, RepeatedSealedNameGoesOutWithTheValueReadLast)
{
    // Traits listing "a" twice, read as true and then as an object: the object stays, and goes
    // out once (the first listing as null) rather than once and again by reference.
    bool ok;
    auto values = ReadStream(Hex("0A 23 01 03 61 00 03 0A 0B 01 03 76 04 01 01"), 1, &ok);
    ASSERT_TRUE(ok);
    IOBuffer buffer;
    AMF3Serializer writer;
    ASSERT_TRUE(writer.Write(buffer, values[0]));
    EXPECT_EQ(ToHex(Hex("0A 23 01 03 61 00 01 0A 0B 01 03 76 04 01 01")), ToHex(amf_test::Unread(buffer)));
}

TEST(Amf3ReferenceTest, TraitsTable)
{
    // Traits 0: the collection (externalizable); traits 1: anonymous with sealed x.
    const std::string bytes = Hex("0A 07") + InlineString(kCollection) + Hex("09 03 01 04 01") +
                              Hex("0A 13 01 03 78 04 02") +  // object with traits 1
                              Hex("0A 01 09 01 01") +        // traits reference 0: another collection
                              Hex("0A 05 04 03");            // traits reference 1: x = 3
    bool ok;
    auto values = ReadStream(bytes, 4, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(kCollection, values[2].GetTypeName());
    EXPECT_EQ(0u, values[2].MemberCount());
    EXPECT_EQ(3, values[3].Members().at("____traits____").Members().at("x").ToInt32());
    ReadStream(Hex("0A 05"), 1, &ok);
    EXPECT_FALSE(ok);
}

TEST(Amf3ReadFailureTest, Rejections)
{
    struct Case {
        const char* name;
        std::string bytes;
        size_t left;  // bytes left after the failure
    } cases[] = {
        // Only its class knows how to read an externalizable body.
        {"OtherExternalizable", Hex("0A 07 03 54 09 01 01"), 3},
        {"CollectionBodyNotArray", Hex("0A 07") + InlineString(kCollection) + Hex("04 01"), 2},
        {"UnknownMarker", Hex("12 01"), 2},
        {"ObjectReferenceOutOfRange", Hex("0A 00"), 0},
        {"ArrayReferenceOutOfRange", Hex("09 00"), 0},
        {"VectorReferenceOutOfRange", Hex("0D 00"), 0},
        {"VectorLongerThanItsBytes", Hex("0F 05 00 40 14 00 00 00 00 00 00"), 8},
    };
    for (const Case& c : cases) {
        IOBuffer buffer;
        buffer.Append(c.bytes);
        AMF3Serializer amf3;
        Variant value;
        EXPECT_FALSE(amf3.Read(buffer, value)) << c.name;
        EXPECT_EQ(c.left, buffer.Unread()) << c.name;
    }
}

TEST(Amf3LimitTest, ReferencesCostWhatTheyCostInTheInput)
{
    // An array of 1000 values, then an array of 10000 references to it: 12002 values in the
    // input, and every reference shares the one array.
    std::string bytes = Hex("09") + Hex("8F 51 01") + std::string(1000, '\x01');  // U29 2001
    bytes += Hex("09") + Hex("81 9C 21 01");                                      // U29 20001
    for (int i = 0; i < 10000; ++i)
        bytes += Hex("09 00");
    bool ok;
    auto values = ReadStream(bytes, 2, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(2u, values.size());
    EXPECT_EQ(10000u, values[1].MemberCount());
    EXPECT_EQ(values[0].Storage(), values[1].Members().at(IndexKey(9999)).Storage());

    // The references still count: one value each (two with the marker read).
    IOBuffer input;
    input.Append(bytes);
    AmfReadLimits tight(64, 20000, 1000);
    AMF3Serializer limited(&tight);
    Variant first;
    Variant second;
    EXPECT_TRUE(limited.Read(input, first));
    EXPECT_FALSE(limited.Read(input, second));
}

TEST(Amf3LimitTest, VectorCountsCannotOutrunTheirInput)
{
    // Counts near the U29 limit with a few bytes behind them.
    for (const char* hex : {"0D BF FF FF FF 00 00", "10 BF FF FF FF 00 01 01", "11 BF FF FF FF 00 01 01"}) {
        bool ok;
        ReadStream(Hex(hex), 1, &ok);
        EXPECT_FALSE(ok) << hex;
    }
}

TEST(Amf3LimitTest, ValuesCountOnceEachNotAgainForTheirTables)
{
    // An array of 400000 nulls is 400001 values: within the budget, though its table slot would
    // have held a copy of it.
    std::string bytes = Hex("09");
    IOBuffer u29;
    AMF3Serializer writer;
    writer.WriteU29(u29, 400000 * 2 + 1);
    bytes += amf_test::Unread(u29) + Hex("01") + std::string(400000, '\x01');
    bool ok;
    auto values = ReadStream(bytes, 1, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(400000u, values[0].MemberCount());
}

TEST(Amf3LimitTest, NestingDepthIsCapped)
{
    for (uint32_t depth : {AmfReadLimits::kMaxDepth, AmfReadLimits::kMaxDepth + 1}) {
        std::string bytes;
        for (uint32_t i = 0; i + 1 < depth; ++i)
            bytes += Hex("09 03 01");
        bytes += Hex("01");
        bool ok;
        ReadStream(bytes, 1, &ok);
        EXPECT_EQ(depth <= AmfReadLimits::kMaxDepth, ok) << depth;
    }
}

struct WriteCase {
    const char* name;
    std::function<Variant()> make;
    std::string bytes;
};

class Amf3WriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(Amf3WriteTest, WritesGoldenBytes)
{
    IOBuffer buffer;
    AMF3Serializer amf3;
    ASSERT_TRUE(amf3.Write(buffer, GetParam().make()));
    EXPECT_EQ(ToHex(GetParam().bytes), ToHex(amf_test::Unread(buffer)));
}

// What was written reads back to a value that goes out as the same bytes: nothing is lost or
// added on a second round (references, traits, sealed order, flags included).
TEST_P(Amf3WriteTest, WrittenBytesReadBackAndGoOutUnchanged)
{
    IOBuffer input;
    input.Append(GetParam().bytes);
    AMF3Serializer reader;
    Variant value;
    ASSERT_TRUE(reader.Read(input, value));
    ASSERT_EQ(0u, input.Unread());
    IOBuffer output;
    AMF3Serializer writer;
    ASSERT_TRUE(writer.Write(output, value));
    EXPECT_EQ(ToHex(GetParam().bytes), ToHex(amf_test::Unread(output)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Amf3WriteTest,
    ::testing::Values(
        WriteCase{"Undefined", [] { return Variant::Undefined(); }, Hex("00")},
        WriteCase{"Null", [] { return Variant(); }, Hex("01")}, WriteCase{"True", Scalar(true), Hex("03")},
        WriteCase{"False", Scalar(false), Hex("02")},
        WriteCase{"DoubleFive", Scalar(5.0), Hex("05 40 14 00 00 00 00 00 00")},
        // An integer read stays an integer; other numbers, and integers beyond 29 bits, are doubles.
        WriteCase{"Integer", Scalar(static_cast<int32_t>(-1)), Hex("04 FF FF FF FF")},
        WriteCase{"IntegerBeyond29BitsIsADouble", Scalar(static_cast<int32_t>(268435456)),
                  Hex("05 41 B0 00 00 00 00 00 00")},
        WriteCase{"UnsignedIsADouble", Scalar(static_cast<uint16_t>(5)), Hex("05 40 14 00 00 00 00 00 00")},
        WriteCase{"EmptyString", [] { return Variant(""); }, Hex("06 01")},
        WriteCase{"Date",
                  amf_test::SampleTimestamp,
                  Hex("08 01 42 73 E6 01 6A 18 00 00")},
        WriteCase{"Object",
                  [] {
                      Variant v;
                      v.Member("a") = 5.0;
                      return v;
                  },
                  Hex("0A 0B 01 03 61 05 40 14 00 00 00 00 00 00 01")},
        WriteCase{"EmptyKeyNeverWritten",
                  [] {
                      Variant v;
                      v.Member("") = true;
                      v.Member("b") = true;
                      return v;
                  },
                  Hex("0A 0B 01 03 62 03 01")},
        WriteCase{"SealedMembersStaySealed", amf_test::SealedAndDynamic,
                  Hex("0A 1B 01 03 78 03 03 79 02 01")},
        WriteCase{"ArrayWithGap",
                  [] {
                      Variant v;
                      v.MemberAt(0) = true;
                      v.MemberAt(1) = false;
                      v.MemberAt(3) = Variant();
                      v.SetIsArray(true);
                      return v;
                  },
                  Hex("09 05") + InlineString("0x00000003") + Hex("01 01 03 02")},
        WriteCase{"ArrayCollection",
                  [] {
                      Variant v;
                      v.MemberAt(0) = true;
                      v.SetTypeName(kCollection);
                      return v;
                  },
                  Hex("0A 07") + InlineString(kCollection) + Hex("09 03 01 03")},
        WriteCase{"NamedClass",
                  [] {
                      Variant v;
                      v.Member("x") = true;
                      v.SetTypeName("T");
                      return v;
                  },
                  Hex("0A 0B 03 54 03 78 03 01")},
        WriteCase{"ByteArray", [] { return Variant::ByteArray("abc"); }, Hex("0C 07 61 62 63")},
        WriteCase{"DateBefore1970WithMilliseconds", [] { return Variant::Timestamp(MillisToCalendar(-1500)); },
                  Hex("08 01 C0 97 70 00 00 00 00 00")},
        WriteCase{"InvalidDate", [] { return Variant::Timestamp(MillisToCalendar(std::nan(""))); },
                  Hex("08 01 7F F8 00 00 00 00 00 00")},
        WriteCase{"Xml", [] { return Variant::Xml("<b/>"); }, Hex("0B 09 3C 62 2F 3E")},
        WriteCase{"XmlDocument", [] { return Variant::XmlDocument("<a/>"); }, Hex("07 09 3C 61 2F 3E")},
        WriteCase{"FixedVectorInt",
                  [] {
                      Variant v = Variant::Sequence(V_VECTOR_INT);
                      v.Sequence().fixed = true;
                      v.Sequence().packed = Hex("00 00 00 07 FF FF FF FE");
                      return v;
                  },
                  Hex("0D 05 01 00 00 00 07 FF FF FF FE")},
        WriteCase{"VectorObject",
                  [] {
                      Variant v = Variant::Sequence(V_VECTOR_OBJECT);
                      v.Sequence().typeName = "T";
                      v.Sequence().items.emplace_back("T");  // the type name again: a reference
                      v.Sequence().items.emplace_back();
                      return v;
                  },
                  Hex("10 05 00 03 54 06 00 01")},
        WriteCase{"WeakDictionary",
                  [] {
                      Variant v = Variant::Sequence(V_DICTIONARY);
                      v.Sequence().fixed = true;
                      Variant key;
                      key.SetIsArray(false);
                      v.Sequence().items.push_back(key);
                      v.Sequence().items.emplace_back("v");
                      return v;
                  },
                  Hex("11 03 01 0A 0B 01 01 06 03 76")},
        WriteCase{"NamedClassKeepsSealedOrder",
                  [] {
                      Variant v;
                      v.Member("____traits____").Member("x") = true;
                      v.Member("____traits____").Member("y") = false;
                      v.SetTypeName("T");
                      v.Map().sealedNames = {"y", "x"};
                      v.Map().dynamic = false;
                      return v;
                  },
                  Hex("0A 23 03 54 03 79 03 78 02 03")},
        WriteCase{"RepeatedStringsAndTraitsAreReferences",
                  [] {
                      Variant v;
                      v.MemberAt(0).Member("a") = "x";
                      v.MemberAt(1).Member("a") = "x";
                      v.SetIsArray(true);
                      return v;
                  },
                  Hex("09 05 01 0A 0B 01 03 61 06 03 78 01 0A 01 00 06 02 01")},
        WriteCase{"SharedObjectGoesOutOnce", [] { return amf_test::SharedTwice("first", "second"); },
                  Hex("0A 0B 01 0B 66 69 72 73 74 0A 01 03 76 03 01 0D 73 65 63 6F 6E 64 0A 02 01")},
        WriteCase{"ChangedCopyGoesOutInFull",
                  [] {
                      Variant v = amf_test::SharedTwice("first", "second");
                      v.Member("second").Member("v") = false;
                      return v;
                  },
                  Hex("0A 0B 01 0B 66 69 72 73 74 0A 01 03 76 03 01 0D 73 65 63 6F 6E 64 0A 01 02 02 01 01")},
        WriteCase{"CycleGoesOutAsAReference", amf_test::SelfCycle,
                  Hex("0A 0B 01 09 73 65 6C 66 0A 00 01")}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(Amf3RoundTripTest, CorpusSurvives)
{
    std::vector<Variant> corpus;
    corpus.emplace_back();
    corpus.push_back(Variant::Undefined());
    corpus.push_back(Variant::ByteArray(""));
    corpus.emplace_back(std::string(300, 's'));
    Variant number;
    number = -0.0;
    corpus.push_back(number);
    Variant object;
    object.Member("____traits____").Member("sealed") = "s";
    object.Member("dyn").Member("inner") = Variant::ByteArray(std::string("\0", 1));
    object.Member("list").MemberAt(0) = "a";
    object.Member("list").MemberAt(1) = "a";  // the same text twice: the second is a reference
    object.Member("list").MemberAt(7) = "late";
    object.Member("list").Member("name") = 1.0;
    object.Member("list").SetIsArray(true);
    Variant collection;
    collection.MemberAt(0) = "item";
    collection.SetTypeName(kCollection);
    object.Member("collection") = collection;
    CalendarRecord r;
    r.yearsSince1900 = 99;
    object.Member("when") = Variant(r);
    corpus.push_back(object);

    for (const Variant& value : corpus) {
        IOBuffer buffer;
        AMF3Serializer writer;
        ASSERT_TRUE(writer.Write(buffer, value));
        const std::string written = amf_test::Unread(buffer);
        AMF3Serializer reader;
        Variant back;
        ASSERT_TRUE(reader.Read(buffer, back)) << ToHex(written);
        EXPECT_EQ(0u, buffer.Unread());
        EXPECT_TRUE(amf_test::SameVariant(value, back)) << ToHex(written);
    }
}

}  // namespace
