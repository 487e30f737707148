#include "kernel/amf/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "AmfTestUtil.h"

namespace {

CalendarRecord Record(int year, int month, int day, int hours = 0, int minutes = 0, int seconds = 0)
{
    CalendarRecord r;
    r.yearsSince1900 = year - 1900;
    r.month = month - 1;
    r.dayOfMonth = day;
    r.hours = hours;
    r.minutes = minutes;
    r.seconds = seconds;
    return r;
}

TEST(VariantTest, DefaultIsNullAndHasNoText)
{
    Variant v;
    EXPECT_EQ(V_NULL, v.Type());
    try {
        v.ToString();
        FAIL() << "no type error";
    } catch (const VariantTypeError& e) {
        EXPECT_EQ(V_NULL, e.type());
    }
}

TEST(VariantTest, MemberAccessTurnsNullIntoMap)
{
    Variant v;
    v.Member("a");
    ASSERT_EQ(V_MAP, v.Type());
    EXPECT_FALSE(v.IsArray());
    EXPECT_EQ(V_NULL, v.Member("a").Type());
    v.MemberAt(1);
    EXPECT_TRUE(v.HasMember("0x00000001"));
    EXPECT_EQ(2u, v.MemberCount());
}

TEST(VariantTest, MemberAccessOnStringFailsAndKeepsIt)
{
    Variant v("text");
    EXPECT_THROW(v.Member("a"), VariantTypeError);
    EXPECT_THROW(v.MemberAt(0), VariantTypeError);
    EXPECT_TRUE(v == "text");
}

TEST(VariantTest, MemberByVariantKey)
{
    Variant map;
    Variant minusOne;
    minusOne = static_cast<int8_t>(-1);
    map.Member(minusOne) = true;
    EXPECT_TRUE(map.HasMember("0xffffffff"));
    map.Member(Variant("k")) = 1.0;
    EXPECT_TRUE(map.HasMember("k"));

    Variant doubleKey;
    doubleKey = 2.0;
    EXPECT_THROW(map.Member(doubleKey), VariantTypeError);
    EXPECT_EQ(2u, map.MemberCount());

    Variant text("t");
    EXPECT_THROW(text.Member(minusOne), VariantTypeError);
    EXPECT_TRUE(text == "t");
}

TEST(VariantTest, SetIsArrayOnlyTouchesNullAndMaps)
{
    Variant undefined = Variant::Undefined();
    undefined.SetIsArray(true);
    EXPECT_EQ(V_UNDEFINED, undefined.Type());

    Variant null;
    null.SetIsArray(true);
    ASSERT_EQ(V_MAP, null.Type());
    EXPECT_TRUE(null.IsArray());
    EXPECT_EQ(0u, null.MemberCount());

    Variant typed;
    typed.SetTypeName("T");
    typed.SetIsArray(true);
    EXPECT_EQ(V_TYPED_MAP, typed.Type());
    EXPECT_FALSE(typed.IsArray());

    Variant number;
    number = 1.0;
    number.SetIsArray(true);
    EXPECT_EQ(V_DOUBLE, number.Type());
}

TEST(VariantTest, SetTypeNameKeepsMembers)
{
    Variant v;
    v.Member("x") = 1.0;
    v.Member("y") = 2.0;
    v.SetTypeName("T");
    EXPECT_EQ(V_TYPED_MAP, v.Type());
    EXPECT_EQ("T", v.GetTypeName());
    EXPECT_TRUE(v.HasMember("x"));
    EXPECT_TRUE(v.HasMember("y"));
    Variant map;
    map.Member("x");
    EXPECT_THROW(map.GetTypeName(), VariantTypeError);
}

struct IntCase {
    const char* name;
    std::function<Variant()> make;
    int32_t asInt32;
    int64_t asInt64;
    bool asBool;
};

class IntegerConversionTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntegerConversionTest, Converts)
{
    const Variant v = GetParam().make();
    EXPECT_EQ(GetParam().asInt32, v.ToInt32());
    EXPECT_EQ(static_cast<uint32_t>(GetParam().asInt32), v.ToUInt32());
    EXPECT_EQ(GetParam().asInt64, v.ToInt64());
    EXPECT_EQ(GetParam().asBool, v.ToBool());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerConversionTest,
    ::testing::Values(
        IntCase{"Null", [] { return Variant(); }, 0, 0, false},
        IntCase{"Undefined", [] { return Variant::Undefined(); }, 0, 0, false},
        IntCase{"True", amf_test::Scalar(true), 1, 1, true},
        IntCase{"SignedByteMinusOne", amf_test::Scalar(static_cast<int8_t>(-1)), -1, -1, true},
        IntCase{"UnsignedByteMax", amf_test::Scalar(static_cast<uint8_t>(255)), 255, 255, true},
        IntCase{"Int16Min", amf_test::Scalar(static_cast<int16_t>(-32768)), -32768, -32768, true},
        IntCase{"UInt32Max", amf_test::Scalar(static_cast<uint32_t>(4294967295u)), -1, 4294967295LL, true},
        IntCase{"UInt64LowBits", amf_test::Scalar(static_cast<uint64_t>(4294967296ULL + 5)), 5, 4294967301LL, true},
        IntCase{"Int64Min", amf_test::Scalar(std::numeric_limits<int64_t>::min()), 0, std::numeric_limits<int64_t>::min(), true},
        IntCase{"DoubleTruncates", amf_test::Scalar(3.99), 3, 3, true},
        IntCase{"NegativeDoubleTruncates", amf_test::Scalar(-3.99), -3, -3, true},
        IntCase{"NegativeZeroIsTrue", amf_test::Scalar(-0.0), 0, 0, true},
        IntCase{"ZeroIsFalse", amf_test::Scalar(0.0), 0, 0, false},
        IntCase{"NaNIsZero", amf_test::Scalar(std::nan("")), 0, 0, true},
        IntCase{"HugeSaturates", amf_test::Scalar(1e300), -1, std::numeric_limits<int64_t>::max(), true},
        IntCase{"HugeNegativeSaturates", amf_test::Scalar(-1e300), 0, std::numeric_limits<int64_t>::min(), true}),
    [](const ::testing::TestParamInfo<IntCase>& info) { return info.param.name; });

TEST(VariantTest, DoubleConversions)
{
    Variant v;
    v = static_cast<uint64_t>(18446744073709551615ULL);
    EXPECT_EQ(18446744073709551616.0, v.ToDouble());
    v = static_cast<int8_t>(-7);
    EXPECT_EQ(-7.0, v.ToDouble());
    EXPECT_THROW(Variant("1").ToDouble(), VariantTypeError);
    EXPECT_THROW(Variant("1").ToBool(), VariantTypeError);
}

struct TextCase {
    const char* name;
    std::function<Variant()> make;
    const char* text;
};

class ToStringTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ToStringTest, Formats) { EXPECT_EQ(GetParam().text, GetParam().make().ToString()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ToStringTest,
    ::testing::Values(
        TextCase{"False", amf_test::Scalar(false), "false"}, TextCase{"SignedByte", amf_test::Scalar(static_cast<int8_t>(-1)), "-1"},
        TextCase{"UInt32Max", amf_test::Scalar(static_cast<uint32_t>(4294967295u)), "4294967295"},
        TextCase{"Int64Min", amf_test::Scalar(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        TextCase{"UInt64Max", amf_test::Scalar(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        TextCase{"Double", amf_test::Scalar(1.5), "1.500"},
        TextCase{"Timestamp", [] { return Variant(Record(2013, 5, 1, 12, 34, 56)); }, "2013-05-01T12:34:56.000"},
        TextCase{"Date", [] { return Variant::Calendar(V_DATE, Record(2013, 5, 1)); }, "2013-05-01"},
        TextCase{"Time", [] { return Variant::Calendar(V_TIME, Record(2013, 5, 1, 7, 8, 9)); }, "07:08:09.000"},
        TextCase{"TooLongDateIsEmpty", [] { return Variant::Calendar(V_DATE, Record(2000000000, 99999, -2000000000)); },
                 ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(VariantTest, ByteArrayKeepsZeroBytes)
{
    EXPECT_EQ(std::string("a\0b", 3), Variant::ByteArray(std::string("a\0b", 3)).ToString());
    EXPECT_FALSE(Variant::ByteArray("x") == "x");  // only strings equal text
    EXPECT_TRUE(Variant("x") == "x");
    EXPECT_TRUE(Variant("x") != "y");
    EXPECT_TRUE(Variant() != "");
}

TEST(VariantTest, CopiesAreDeep)
{
    Variant source;
    source.Member("inner").Member("x") = 1.0;
    Variant copy = source;
    copy.Member("inner").Member("x") = 2.0;
    EXPECT_EQ(1.0, source.Member("inner").Member("x").ToDouble());

    // Assigning a value from inside its own tree.
    source = source.Member("inner");
    EXPECT_EQ(1.0, source.Member("x").ToDouble());
    Variant moved;
    moved.Member("a").Member("b") = "deep";
    moved = std::move(moved.Member("a"));
    EXPECT_TRUE(moved.Member("b") == "deep");
}

TEST(VariantTest, TimestampsAreNormalised)
{
    const CalendarRecord r = Variant(Record(2013, 2, 30)).ToCalendar();
    EXPECT_EQ(113, r.yearsSince1900);
    EXPECT_EQ(2, r.month);
    EXPECT_EQ(2, r.dayOfMonth);
    EXPECT_EQ(6, r.dayOfWeek);  // a Saturday
    EXPECT_EQ(60, r.dayOfYear);

    const CalendarRecord early = Variant(Record(1960, 1, 1)).ToCalendar();
    EXPECT_EQ(70, early.yearsSince1900);
    EXPECT_EQ(0, early.month);
    EXPECT_EQ(1, early.dayOfMonth);
}

TEST(VariantTest, ReadDatesKeepMillisecondsAndYearsBefore1970)
{
    CalendarRecord early = MillisToCalendar(-1);
    EXPECT_EQ(69, early.yearsSince1900);
    EXPECT_EQ(59, early.seconds);
    EXPECT_EQ(999, early.milliseconds);
    const Variant read = Variant::Timestamp(early);
    EXPECT_EQ(-1.0, CalendarToMillis(read.ToCalendar()));

    // A record with milliseconds keeps them through the normalising construction too.
    CalendarRecord r = Record(2013, 5, 1, 12, 34, 56);
    r.milliseconds = 1123;
    EXPECT_EQ(1367411697123.0, CalendarToMillis(Variant(r).ToCalendar()));
}

struct MillisCase {
    const char* name;
    double milliseconds;
    double back;  // NaN: an invalid date
};

class MillisToCalendarTest : public ::testing::TestWithParam<MillisCase> {};

TEST_P(MillisToCalendarTest, KeepsWhatFlashKeeps)
{
    const double back = CalendarToMillis(MillisToCalendar(GetParam().milliseconds));
    if (std::isnan(GetParam().back))
        EXPECT_TRUE(std::isnan(back)) << back;
    else
        EXPECT_EQ(GetParam().back, back);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MillisToCalendarTest,
    ::testing::Values(MillisCase{"Epoch", 0, 0}, MillisCase{"Milliseconds", 1367411696123.0, 1367411696123.0},
                      MillisCase{"Before1970", -1500, -1500}, MillisCase{"FractionCutTowardZero", 1.9, 1},
                      MillisCase{"NegativeFractionCutTowardZero", -1.9, -1},
                      MillisCase{"LastDate", 8.64e15, 8.64e15}, MillisCase{"FirstDate", -8.64e15, -8.64e15},
                      MillisCase{"BeyondTheLastDate", 8.64e15 + 1, std::nan("")},
                      MillisCase{"Infinite", INFINITY, std::nan("")}, MillisCase{"NotANumber", std::nan(""), std::nan("")}),
    [](const ::testing::TestParamInfo<MillisCase>& info) { return info.param.name; });

TEST(VariantTest, PlayerKindsOwnTheirStorage)
{
    Variant vector = Variant::Sequence(V_VECTOR_OBJECT);
    vector.Sequence().items.emplace_back("item");
    Variant copy = vector;
    copy.Sequence().items[0] = "changed";
    EXPECT_TRUE(vector.Sequence().items[0] == "item");

    Variant xml = Variant::Xml("<a/>");
    EXPECT_EQ("<a/>", xml.Bytes());
    EXPECT_FALSE(xml == "<a/>");  // only strings equal text
    EXPECT_THROW(xml.Member("a"), VariantTypeError);
    EXPECT_THROW(vector.Member("a"), VariantTypeError);
    EXPECT_THROW(Variant("text").Sequence(), VariantTypeError);
    EXPECT_THROW(Variant::Sequence(V_MAP), VariantTypeError);
}

TEST(VariantTest, IdentityFollowsCopiesAndNotNewValues)
{
    Variant shared;
    shared.Member("x") = 1.0;
    shared.SetRefId(NewRefId());
    Variant copy = shared;
    EXPECT_EQ(shared.RefId(), copy.RefId());
    EXPECT_TRUE(copy.SameAs(shared));

    copy.Member("x") = 2.0;
    EXPECT_FALSE(copy.SameAs(shared));
    Variant other;
    other.Member("x") = 1.0;
    EXPECT_FALSE(other.SameAs(shared));  // equal content, another identity

    copy = 5.0;
    EXPECT_EQ(0u, copy.RefId());
    EXPECT_NE(NewRefId(), NewRefId());
}

struct SecondsCase {
    const char* name;
    CalendarRecord record;
    int64_t seconds;
};

class CalendarToSecondsTest : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(CalendarToSecondsTest, Counts) { EXPECT_EQ(GetParam().seconds, CalendarToSeconds(GetParam().record)); }

CalendarRecord WithMonth(int year, int month0)
{
    CalendarRecord r = Record(year, 1, 1);
    r.month = month0;
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalendarToSecondsTest,
    ::testing::Values(SecondsCase{"Epoch", Record(1970, 1, 1), 0},
                      SecondsCase{"Time", Record(2013, 5, 1, 12, 34, 56), 1367411696},
                      SecondsCase{"LeapDay2000", Record(2000, 2, 29), 951782400},
                      SecondsCase{"DayBeyondMonthAddsOn", Record(2013, 2, 31), 1362268800},
                      SecondsCase{"Month12IsNextJanuary", WithMonth(2012, 12), 1356998400},
                      SecondsCase{"Month25", WithMonth(2011, 25), 1359676800},
                      SecondsCase{"NegativeMonth", WithMonth(2013, -1), 1354320000},
                      SecondsCase{"Year3000End", Record(3000, 12, 31, 23, 59, 59), 32535215999LL},
                      SecondsCase{"Before1970", Record(1969, 12, 31, 23, 59, 59), -1}),
    [](const ::testing::TestParamInfo<SecondsCase>& info) { return info.param.name; });

TEST(VariantTest, SecondsToCalendarBreaksDownUtc)
{
    const CalendarRecord r = SecondsToCalendar(951782400 + 3661);
    EXPECT_EQ(100, r.yearsSince1900);
    EXPECT_EQ(1, r.month);
    EXPECT_EQ(29, r.dayOfMonth);
    EXPECT_EQ(1, r.hours);
    EXPECT_EQ(1, r.minutes);
    EXPECT_EQ(1, r.seconds);
    EXPECT_EQ(2, r.dayOfWeek);  // a Tuesday
    EXPECT_EQ(59, r.dayOfYear);
    EXPECT_EQ(32535215999LL, CalendarToSeconds(SecondsToCalendar(32535215999LL)));
}

TEST(VariantTest, FormatTextGrowsPastItsFirstBuffer)
{
    const std::string long300(300, 'x');
    EXPECT_EQ(long300, FormatText("%s", long300.c_str()));
    EXPECT_EQ("0x000000ff", IndexKey(255));
    EXPECT_EQ("0xffffffff", IndexKey(4294967295u));
}

TEST(VariantTest, ParsesOnlyGenuineIndexKeys)
{
    uint32_t index = 0;
    EXPECT_TRUE(ParseIndexKey("0x0000000a", &index));
    EXPECT_EQ(10u, index);
    EXPECT_FALSE(ParseIndexKey("0x0000000A", &index));
    EXPECT_FALSE(ParseIndexKey("0x0000000g", &index));
    EXPECT_FALSE(ParseIndexKey("0x000000001", &index));
    EXPECT_FALSE(ParseIndexKey("1x00000001", &index));
}

struct IntegerTextCase {
    const char* text;
    bool integer;
};

void PrintTo(const IntegerTextCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class IsIntegerTextTest : public ::testing::TestWithParam<IntegerTextCase> {};

TEST_P(IsIntegerTextTest, Decides) { EXPECT_EQ(GetParam().integer, IsIntegerText(GetParam().text)) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(Cases, IsIntegerTextTest,
                         ::testing::Values(IntegerTextCase{"0", true}, IntegerTextCase{"17", true},
                                           IntegerTextCase{"-5", true}, IntegerTextCase{"2147483647", true},
                                           IntegerTextCase{"-2147483648", true}, IntegerTextCase{"+5", false},
                                           IntegerTextCase{"05", false}, IntegerTextCase{"-0", false},
                                           IntegerTextCase{" 5", false}, IntegerTextCase{"5a", false},
                                           IntegerTextCase{"", false}, IntegerTextCase{"2147483648", false},
                                           IntegerTextCase{"-2147483649", false},
                                           IntegerTextCase{"99999999999999999999", false}),
                         [](const ::testing::TestParamInfo<IntegerTextCase>& info) {
                             std::string name = *info.param.text == '\0' ? "Empty" : "";
                             for (const char* c = info.param.text; *c != '\0'; ++c)
                                 name += *c == '-' ? "Minus" : *c == '+' ? "Plus" : *c == ' ' ? "Blank" : std::string(1, *c);
                             return name;
                         });

}  // namespace
