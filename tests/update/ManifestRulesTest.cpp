#include <gtest/gtest.h>
#include <unistd.h>

#include "support/TempPrefix.h"
#include "update/ManifestName.h"
#include "update/UpdateText.h"

using testing_support::TempPrefix;

namespace {

TEST(ParseVersionTest, DottedTexts)
{
    struct {
        const char* text;
        VersionNumber expected;
    } cases[] = {
        {"1.2.3.4", {1, 2, 3, 4}},       {"10.0.25.56", {10, 0, 25, 56}}, {"1.2", {1, 2, 1, 2}},
        {"7", {7, 7, 7, 7}},             {"", {0, 0, 0, 0}},              {"1.2.3", {1, 2, 3, 1}},
        {"a.b.c.d", {0, 0, 0, 0}},       {"-1.2.3.4", {-1, 2, 3, 4}},     {" 5.6.7.8", {5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VersionNumber v = ParseVersion(c.text);
        EXPECT_EQ(0, v.Compare(c.expected));
        EXPECT_EQ(c.expected.revision, v.revision);
    }
}

TEST(ParseVersionTest, CompareIsSignedPartByPart)
{
    EXPECT_EQ(1, ParseVersion("1.0.0.6").Compare(ParseVersion("1.0.0.5")));
    EXPECT_EQ(-1, ParseVersion("1.0.0.5").Compare(ParseVersion("1.1.0.0")));
    EXPECT_EQ(0, ParseVersion("2.0.300.1000").Compare(ParseVersion("2.0.300.1000")));
    EXPECT_EQ(-1, ParseVersion("-1.0.0.0").Compare(ParseVersion("0.0.0.0")));
}

TEST(SplitTest, SetAndRange)
{
    std::set<std::string> set;
    SplitToSet("1.0.0.1,,1.0.0.2,", ",", set);
    EXPECT_EQ((std::set<std::string>{"1.0.0.1", "", "1.0.0.2"}), set);
    std::set<std::string> none;
    SplitToSet("", ",", none);
    EXPECT_TRUE(none.empty());

    struct {
        const char* text;
        const char* low;
        const char* high;
    } cases[] = {{"1.0.0.5,1.0.0.1", "1.0.0.5", "1.0.0.1"},
                 {"1.0.0.5", "0.0.0.0", "0.0.0.0"},
                 {"1,2,3", "0.0.0.0", "0.0.0.0"},
                 {",2", "", "2"},
                 {"", "0.0.0.0", "0.0.0.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string low, high;
        SplitVersionRange(c.text, ",", low, high);
        EXPECT_EQ(c.low, low);
        EXPECT_EQ(c.high, high);
    }
}

TEST(ManifestNameTest, OnlyRelativeNamesInsideTheFolder)
{
    struct {
        const char* name;
        bool relative;
        bool usable;
    } cases[] = {
        {"x.dll", true, true},          {"sub\\x.dll", true, true},      {"sub/x.dll", true, true},
        {"x..dll", true, true},         {"...\\x", true, true},          {"..\\x", false, false},
        {"sub\\..\\..\\x", false, false}, {"sub/../x", false, false},    {"..", false, false},
        {"\\x.dll", false, false},      {"/abs", false, false},          {"C:x", false, false},
        {"D:\\x.dll", false, false},    {"a\tb", true, false},           {"a\nb", true, false},
        {"a\x7f", true, false},         {"", true, false},               {"sub\\", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.relative, IsRelativeName(c.name));
        EXPECT_EQ(c.usable, IsUsableFileName(c.name));
    }
}

TEST(ManifestNameTest, LinksAndSubFolders)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\base\\keep.txt"), "x");
    TempPrefix::WriteFile(prefix.Native("C:\\outside\\keep.txt"), "x");
    ASSERT_EQ(0, symlink(prefix.Native("C:\\outside").c_str(), prefix.Native("C:\\base\\link").c_str()));

    EXPECT_TRUE(StaysInsideFolder("C:\\base\\", "new\\x.dll"));
    EXPECT_FALSE(StaysInsideFolder("C:\\base\\", "link\\x.dll"));
    EXPECT_FALSE(MakeParentFolders("C:\\base\\", "link\\deeper\\x.dll"));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native("C:\\outside\\deeper")));

    EXPECT_TRUE(MakeParentFolders("C:\\base\\", "a\\b\\x.dll"));
    EXPECT_TRUE(TempPrefix::Exists(prefix.Native("C:\\base\\a\\b")));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native("C:\\base\\a\\b\\x.dll")));
    EXPECT_FALSE(MakeParentFolders("C:\\base\\", "keep.txt\\x.dll"));  // a file stands in the way
}

}  // namespace
