#include "framework/ConfigFile.h"

#include <gtest/gtest.h>

#include <sstream>

#include "framework/SplitString.h"
#include "support/TempPrefix.h"

using framework::ConfigFile;
using testing_support::TempPrefix;

namespace {

struct GetCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* expected;
};

void PrintTo(const GetCase& c, std::ostream* out) { *out << c.name; }

class ConfigGetTest : public ::testing::TestWithParam<GetCase> {};

TEST_P(ConfigGetTest, Parses)
{
    const GetCase& c = GetParam();
    ConfigFile config("");
    std::istringstream input(c.text);
    config.Parse(input);
    EXPECT_EQ(c.expected, config.Get(c.section, c.key));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigGetTest,
    ::testing::Values(GetCase{"ValueKeepsLaterEquals", "a = b = c\n", "", "a", "b = c"},
                      GetCase{"SemicolonStartsComment", "url=x;y\n", "", "url", "x"},
                      GetCase{"HashStartsComment", "url=x#y\n", "", "url", "x"},
                      GetCase{"BeforeFirstSection", "k=v\n[s]\nk=w\n", "", "k", "v"},
                      GetCase{"InSection", "k=v\n[s]\nk=w\n", "s", "k", "w"},
                      GetCase{"SectionInnerBlanksKept", "[ main ]\nk=v\n", " main ", "k", "v"},
                      GetCase{"SectionTrimmedOutside", "  [main]  \nk=v\n", "main", "k", "v"},
                      GetCase{"EmptySectionName", "[s]\n[]\nk=v\n", "", "k", "v"},
                      GetCase{"SectionReopened", "[s]\na=1\n[t]\n[s]\nb=2\n", "s", "a", "1"},
                      GetCase{"EmptyValueIgnored", "key=\n", "", "key", ""},
                      GetCase{"EmptyKeyIgnored", "=value\n", "", "", ""},
                      GetCase{"LaterValueWins", "k=1\nk=2\n", "", "k", "2"},
                      GetCase{"CrLfLines", "[s]\r\nk = v \r\n", "s", "k", "v"},
                      GetCase{"LastLineWithoutEnd", "k=v", "", "k", "v"},
                      GetCase{"NamesAreCaseSensitive", "Key=v\n", "", "key", ""},
                      GetCase{"CommentedSectionIgnored", "#[s]\nk=v\n", "", "k", "v"},
                      GetCase{"MissingSection", "k=v\n", "nope", "k", ""}),
    [](const ::testing::TestParamInfo<GetCase>& info) { return info.param.name; });

TEST(ConfigFileTest, OverlongLineEndsTheReading)
{
    ConfigFile config("");
    std::istringstream input("a=1\n" + std::string(2048, 'x') + "\nb=2\n");
    config.Parse(input);
    EXPECT_EQ("1", config.Get("", "a"));
    EXPECT_EQ("", config.Get("", "b"));

    // 2047 characters fit with either line end: the CR of CR LF belongs to the end.
    for (const char* end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CRLF" : "LF");
        ConfigFile fits("");
        std::istringstream exact("c=" + std::string(2045, 'y') + end + "d=4" + end);
        fits.Parse(exact);
        EXPECT_EQ(std::string(2045, 'y'), fits.Get("", "c"));
        EXPECT_EQ("4", fits.Get("", "d"));
    }
    ConfigFile overlong("");
    std::istringstream crlf("a=1\r\n" + std::string(2048, 'x') + "\r\nb=2\r\n");
    overlong.Parse(crlf);
    EXPECT_EQ("1", overlong.Get("", "a"));
    EXPECT_EQ("", overlong.Get("", "b"));
}

struct IntCase {
    const char* text;
    int expected;
};

TEST(ConfigFileTest, GetIntIsStrict)
{
    const IntCase cases[] = {{"12", 12},         {"+7", 7},           {"-3", -3},  {"12a", 99}, {"1 2", 99},
                             {"2147483647", 2147483647}, {"2147483648", 99}, {"-2147483648", -2147483647 - 1},
                             {"-2147483649", 99}, {"+", 99},           {"0x10", 99}, {"", 99}};
    for (const IntCase& c : cases) {
        ConfigFile config("");
        std::istringstream input(std::string("k=") + c.text + "\n");
        config.Parse(input);
        EXPECT_EQ(c.expected, config.GetInt("", "k", 99)) << c.text;
    }
}

TEST(ConfigFileTest, LoadsAFileAndReloads)
{
    TempPrefix prefix;
    std::string path = "C:\\cfg\\update.cfg";
    TempPrefix::WriteFile(prefix.Native(path), "[u]\r\nurl=http://a\r\ntime=5\r\n");
    ConfigFile config(path);
    EXPECT_EQ("http://a", config.Get("u", "url"));
    EXPECT_EQ(5, config.GetInt("u", "time", 0));
    TempPrefix::WriteFile(prefix.Native(path), "[u]\r\ntime=6\r\n");
    EXPECT_TRUE(config.Load());
    EXPECT_EQ("http://a", config.Get("u", "url"));  // entries of the first reading stay
    EXPECT_EQ(6, config.GetInt("u", "time", 0));

    ConfigFile missing("C:\\cfg\\none.cfg");
    EXPECT_FALSE(missing.Load());
    EXPECT_EQ(3, missing.GetInt("u", "time", 3));
}

struct SplitCase {
    const char* text;
    const char* delimiter;
    std::vector<std::string> pieces;
};

TEST(SplitStringTest, Pieces)
{
    const SplitCase cases[] = {
        {"a,,b", ",", {"a", "", "b"}}, {",a", ",", {"", "a"}}, {"a,", ",", {"a"}},   {",", ",", {""}},
        {"abc", ",", {"abc"}},         {"", ",", {}},          {"h1\r\nh2\r\n\r\n", "\r\n", {"h1", "h2", ""}},
    };
    for (const SplitCase& c : cases) {
        std::vector<std::string> out = {"kept"};
        framework::SplitString(c.text, c.delimiter, out);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(expected, out) << c.text;
    }
}

}  // namespace
