#include "platform/PercentEncoding.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentEncodingTest, KeepsOnlyUnreservedBytes)
{
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    } cases[] = {
        {"Empty", "", ""},
        {"Unreserved", "AZaz09-._~", "AZaz09-._~"},
        {"QueryDelimiters", "a&b=c?d#e+f/g", "a%26b%3Dc%3Fd%23e%2Bf%2Fg"},
        {"SpaceAndPercent", " %", "%20%25"},
        {"ControlBytes", std::string("\r\n\0", 3), "%0D%0A%00"},
        {"HighBytes", "\xE7\x94\xA8\xFF", "%E7%94%A8%FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, platform::PercentEncode(c.text));
    }
}

}  // namespace
