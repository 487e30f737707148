#include "sockets/Json.h"

#include <gtest/gtest.h>

#include "sockets/Exception.h"

using sockets::Json;

namespace {

struct TextCase {
    const char* name;
    const char* json;    // an object with member "v"
    const char* asText;  // ToString of member "v"
};

class JsonAsTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(JsonAsTextTest, WritesTheValuesJsonText)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(c.asText, Json::Parse(c.json)["v"].ToString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonAsTextTest,
    ::testing::Values(TextCase{"PlainString", R"({"v":"abc"})", R"("abc")"},
                      TextCase{"FourEscapes", R"({"v":"a\\b\"c\r\nd"})", "\"a\\\\b\\\"c\\r\\nd\""},
                      // Only those four: a tab, a slash and a control character stay as they are.
                      TextCase{"OtherCharactersStay", R"({"v":"t\tx\/y\u0001"})", "\"t\tx/y\x01\""},
                      TextCase{"UnicodeEscapeIsUtf8", R"({"v":"\u00e9"})", "\"\xC3\xA9\""},
                      TextCase{"Integer", R"({"v":123})", "123"},
                      TextCase{"NegativeInteger", R"({"v":-7})", "-7"},
                      TextCase{"RealAsWritten", R"({"v":1.50})", "1.50"},
                      TextCase{"True", R"({"v":true})", "true"},
                      TextCase{"Null", R"({"v":null})", "null"},
                      TextCase{"Missing", R"({"w":1})", "null"},
                      TextCase{"Array", R"({"v":[1,"a"]})", R"([1,"a"])"},
                      TextCase{"Object", R"({"v":{"b":1,"a":"x"}})", R"({"a":"x","b":1})"},
                      // A byte-order mark is passed over; the numbers after it are still read as written.
                      TextCase{"RealAfterByteOrderMark", "\xEF\xBB\xBF{\"v\":[2.50,-1e3]}", "[2.50,-1e3]"},
                      TextCase{"IntegerAfterByteOrderMark", "\xEF\xBB\xBF{\"v\":-99999999999999999999}",
                               "-9223372036854775808"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

struct IntegerCase {
    const char* name;
    const char* json;
    int64_t value;
};

class JsonIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(JsonIntegerTest, ReadsOnlyIntegersAsIntegers)
{
    const IntegerCase& c = GetParam();
    EXPECT_EQ(c.value, Json::Parse(c.json)["v"].GetInteger());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonIntegerTest,
    ::testing::Values(IntegerCase{"Integer", R"({"v":42})", 42},
                      IntegerCase{"DecimalPointReadsZero", R"({"v":10.0})", 0},
                      IntegerCase{"ExponentReadsZero", R"({"v":1e3})", 0},
                      IntegerCase{"StringReadsZero", R"({"v":"5"})", 0},
                      IntegerCase{"MissingReadsZero", R"({})", 0},
                      IntegerCase{"Int64Max", R"({"v":9223372036854775807})", INT64_MAX},
                      IntegerCase{"HugeSaturates", R"({"v":99999999999999999999999})", INT64_MAX},
                      IntegerCase{"HugeNegativeSaturates", R"({"v":-99999999999999999999999})", INT64_MIN}),
    [](const ::testing::TestParamInfo<IntegerCase>& info) { return info.param.name; });

TEST(JsonTest, MissingMembersReadAsEmptyValues)
{
    Json root = Json::Parse(R"({"a":1})");
    EXPECT_EQ(Json::TYPE_UNKNOWN, root["x"].Type());
    EXPECT_FALSE(root["x"].GetBoolean());
    EXPECT_TRUE(root["x"].GetArray().empty());
    EXPECT_TRUE(root["a"].Type() == Json::TYPE_INTEGER);
    EXPECT_TRUE(Json::Parse(R"({"b":true})")["b"].GetBoolean());
    EXPECT_FALSE(Json::Parse(R"({"b":1})")["b"].GetBoolean());
}

TEST(JsonTest, TypeErrorsCarryTheLibrarysTexts)
{
    Json root = Json::Parse(R"({"n":1,"o":{},"s":"x","a":[1]})");
    for (const char* member : {"n", "o", "s"}) {
        try {
            root[member].GetArray();
            ADD_FAILURE() << member;
        } catch (const sockets::Exception& e) {
            EXPECT_STREQ("Json instance not of type: Array", e.what());
        }
    }
    for (const char* member : {"n", "a", "s", "missing"}) {
        try {
            root[member]["x"];
            ADD_FAILURE() << member;
        } catch (const sockets::Exception& e) {
            EXPECT_STREQ("Must be type: Object", e.what());
        }
    }
    EXPECT_EQ(1u, root["a"].GetArray().size());
}

TEST(JsonTest, RefusesWhatIsNotExactlyOneJsonValue)
{
    const char* bad[] = {"", "   ", "{", "{\"a\":1} x", "{\"a\":1}{}", "{'a':1}", "{\"a\":1,}", "// c\n{}",
                         "{\"a\":NaN}", "{\"a\":Infinity}", "{\"a\":0x10}", "[1,]", "nul"};
    for (const char* text : bad)
        EXPECT_THROW(Json::Parse(text), sockets::Exception) << text;
    EXPECT_NO_THROW(Json::Parse("{\"a\":1}\n"));
    EXPECT_NO_THROW(Json::Parse("[1,2]"));
}

TEST(JsonTest, RefusesDeepNesting)
{
    std::string deep = std::string(5000, '[') + std::string(5000, ']');
    EXPECT_THROW(Json::Parse(deep), sockets::Exception);
    std::string shallow = std::string(50, '[') + std::string(50, ']');
    EXPECT_NO_THROW(Json::Parse(shallow));
}

}  // namespace
