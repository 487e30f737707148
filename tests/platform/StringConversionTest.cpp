#include "platform/StringConversion.h"

#include <gtest/gtest.h>

namespace {

TEST(StringConversionTest, AnsiToWideAndBack)
{
    EXPECT_EQ(u"", AnsiToWide(""));
    EXPECT_EQ(u"version.ini", AnsiToWide("version.ini"));
    EXPECT_EQ(u"\u00e9t\u00e9\u6587", AnsiToWide("\xc3\xa9t\xc3\xa9\xe6\x96\x87"));
    EXPECT_EQ("\xc3\xa9t\xc3\xa9\xe6\x96\x87", WideToUtf8(u"\u00e9t\u00e9\u6587"));
    EXPECT_EQ("", WideToUtf8(u""));
    EXPECT_EQ("\xf0\x9f\x98\x80", WideToUtf8(std::u16string(u"\xd83d\xde00")));
}

TEST(StringConversionTest, StopsAtTheFirstNul)
{
    EXPECT_EQ(u"ab", AnsiToWide(std::string("ab\0cd", 5)));
    EXPECT_EQ("ab", WideToUtf8(std::u16string(u"ab\0cd", 5)));
    EXPECT_EQ("", WideToUtf8(std::u16string(u"\0cd", 3)));
}

}  // namespace
