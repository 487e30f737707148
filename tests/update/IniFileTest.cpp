#include "update/IniFile.h"

#include <gtest/gtest.h>

#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

struct LookupCase;
void PrintTo(const LookupCase& c, std::ostream* out);

struct LookupCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    const char* expected;  // null: the default comes back
};

void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name; }

class IniFileLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniFileLookupTest, FindsTheFirstMatchingLine)
{
    TempPrefix prefix;
    const LookupCase& c = GetParam();
    TempPrefix::WriteFile(prefix.Native("C:\\m.ini"), c.text);
    IniFile ini("C:\\m.ini", c.section);
    EXPECT_EQ(c.expected != nullptr ? std::string(c.expected) : std::string("<default>"),
              ini.GetString(c.key, "<default>"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileLookupTest,
    ::testing::Values(
        LookupCase{"Plain", "[0]\ncount=2\n", "0", "count", "2"},
        LookupCase{"CrLfLines", "[0]\r\ncount=2\r\n", "0", "count", "2"},
        LookupCase{"LoneCrEndsALine", "[0]\rcount=2\rx=1", "0", "count", "2"},
        LookupCase{"LastLineWithoutEnd", "[0]\ncount=7", "0", "count", "7"},
        LookupCase{"HeaderIsAPrefixOfTheSection", "[1]\nfile=a\n[10]\nfile=b\nurl=u\n", "10", "file", "a"},
        LookupCase{"KeyMissingInPrefixSectionComesFromLater", "[1]\nfile=a\n[10]\nfile=b\nurl=u\n", "10", "url", "u"},
        LookupCase{"ExactHeaderFirst", "[10]\nfile=b\n[1]\nfile=a\n", "10", "file", "b"},
        LookupCase{"ShortSectionSkipsLongerHeader", "[10]\nfile=b\n[1]\nfile=a\n", "1", "file", "a"},
        LookupCase{"LongerHeaderNeverMatches", "[10]\nfile=b\n", "1", "file", nullptr},
        LookupCase{"EmptyHeaderMatchesAll", "[]\nk=v\n", "anything", "k", "v"},
        LookupCase{"KeyPrefixLineFirstWins", "[1]\nv=2.0\nver=1.0\n", "1", "ver", "2.0"},
        LookupCase{"FullKeyFirstWins", "[1]\nver=1.0\nv=2.0\n", "1", "ver", "1.0"},
        LookupCase{"BlankBeforeEqualsNeverMatches", "[1]\nfile =x\n", "1", "file", nullptr},
        LookupCase{"TrailingBlankIsKept", "[1]\nfile=x \n", "1", "file", "x "},
        LookupCase{"SecondEqualsBelongsToValue", "[1]\nk=a=b\n", "1", "k", "a=b"},
        LookupCase{"CommentAndEqualsLinesPassed", "[1]\n;k=c\n=k\n\nk=v\n", "1", "k", "v"},
        LookupCase{"NextHeaderEndsSection", "[1]\na=1\n[2]\nk=v\n", "1", "k", nullptr},
        LookupCase{"WhiteSpaceAfterHeaderSkipped", "[1]  \n\n\t k=v\n", "1", "k", "v"},
        LookupCase{"HeaderNotAtLineStartIsText", "x[1]\nk=v\n", "1", "k", nullptr},
        LookupCase{"FFEndsTheText", std::string("[1]\nk=ab\xff" "cd\nz=1\n"), "1", "k", "ab"},
        LookupCase{"FFBeforeKeyHidesIt", std::string("[1]\n\xff" "k=v\n"), "1", "k", nullptr},
        LookupCase{"CtrlZEndsTheText", std::string("[1]\nk=ab\x1a" "cd\n"), "1", "k", "ab"},
        LookupCase{"NulEndsTheText", std::string("[1]\nk=ab\0cd\n", 11), "1", "k", "ab"},
        LookupCase{"EmptyFile", "", "1", "k", nullptr}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

TEST(IniFileTest, MissingFileGivesDefaults)
{
    TempPrefix prefix;
    IniFile ini("C:\\missing.ini", "0");
    EXPECT_EQ("d", ini.GetString("count", "d"));
    EXPECT_EQ(0, ini.GetInt("count"));
}

TEST(IniFileTest, TextIsCappedAt16383Bytes)
{
    TempPrefix prefix;
    std::string head = "[1]\nk=v\n;";
    std::string text = head + std::string(16383 - head.size() - 2, 'x') + "\nz=1\n";  // the cap falls after "z"
    TempPrefix::WriteFile(prefix.Native("C:\\big.ini"), text);
    std::string read;
    ASSERT_TRUE(IniFile::ReadText("C:\\big.ini", read));
    EXPECT_EQ(16383u, read.size());
    IniFile ini("C:\\big.ini", "1");
    EXPECT_EQ("v", ini.GetString("k", ""));
    EXPECT_EQ("", ini.GetString("z", ""));
}

TEST(IniFileTest, ValuesAreCutToTheirBuffers)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\long.ini"),
                          "[1]\ns=" + std::string(5000, 'a') + "\nn=" + std::string(30, '0') + "12\n");
    IniFile ini("C:\\long.ini", "1");
    EXPECT_EQ(std::string(4095, 'a'), ini.GetString("s", ""));
    EXPECT_EQ(1, ini.GetInt("n"));  // only 31 bytes of "00..012" are read
}

TEST(IniFileTest, GetIntReadsLikeAtoi)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\n.ini"), "[0]\na=12abc\nb= 7\nc=abc\nd=-3\ne=\n");
    IniFile ini("C:\\n.ini", "0");
    struct {
        const char* key;
        int expected;
    } cases[] = {{"a", 12}, {"b", 7}, {"c", 0}, {"d", -3}, {"e", 0}, {"missing", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.expected, ini.GetInt(c.key));
    }
}

TEST(IniFileTest, SectionCanChangeBetweenLookups)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\s.ini"), "[0]\ncount=2\n[1]\nfile=a.dll\n[2]\nfile=b.dll\n");
    IniFile ini("C:\\s.ini", "0");
    EXPECT_EQ(2, ini.GetInt("count"));
    ini.SetSection("2");
    EXPECT_EQ("b.dll", ini.GetString("file", ""));
    ini.SetSection("1");
    EXPECT_EQ("a.dll", ini.GetString("file", ""));
}

}  // namespace
