#include "platform/FolderListing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/PrefixPaths.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

struct PatternCase {
    const char* name;
    const char* pattern;
    bool matches;
};

void PrintTo(const PatternCase& c, std::ostream* out) { *out << '"' << c.name << "\" against \"" << c.pattern << '"'; }

// "www.site.com" against "*.site.com" is named www_site_com_vs_Star_site_com.
std::string CaseName(const ::testing::TestParamInfo<PatternCase>& info)
{
    std::string name;
    for (const char* text : {info.param.name, "\x01", info.param.pattern}) {
        if (*text == '\0')
            name += "Empty";
        for (const char* c = text; *c != '\0'; ++c)
            name += *c == '\x01' ? "_vs_" : *c == '*' ? "Star" : *c == '?' ? "Any" : *c == '.' ? "_" : std::string(1, *c);
    }
    return name;
}

class MatchesPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(MatchesPatternTest, Matches)
{
    EXPECT_EQ(GetParam().matches, platform::MatchesPattern(GetParam().name, GetParam().pattern));
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchesPatternTest,
                         ::testing::Values(PatternCase{"www.site.com", "*.site.com", true},
                                           PatternCase{"WWW.SITE.COM", "*.site.com", true},
                                           PatternCase{"site.com", "*.site.com", false},
                                           PatternCase{"a.site.com.x", "*.site.com", false},
                                           PatternCase{"x.y.site.com", "*.site.com", true},
                                           PatternCase{"anything", "*", true}, PatternCase{"", "*", true},
                                           PatternCase{"abc", "a?c", true}, PatternCase{"ac", "a?c", false},
                                           PatternCase{"www.site.com", "WWW.Site.Com", true},
                                           PatternCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false}),
                         CaseName);

TEST(FolderListingTest, ListsSortedWithoutCaseAndKnowsKinds)
{
    TempPrefix prefix;
    const std::string root = prefix.Native("C:\\root");
    TempPrefix::WriteFile(root + "/b.txt", "");
    ASSERT_TRUE(platform::MakeNativeDirs(root + "/C"));
    ASSERT_TRUE(platform::MakeNativeDirs(root + "/a"));
    ASSERT_EQ(0, symlink((root + "/a").c_str(), (root + "/D").c_str()));

    std::vector<platform::FolderEntry> entries;
    ASSERT_TRUE(platform::ListFolder("C:\\root", "*", &entries));
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ("a", entries[0].name);
    EXPECT_EQ(platform::PathKind::Folder, entries[0].kind);
    EXPECT_EQ("b.txt", entries[1].name);
    EXPECT_EQ(platform::PathKind::File, entries[1].kind);
    EXPECT_EQ("C", entries[2].name);
    EXPECT_EQ("D", entries[3].name);
    EXPECT_EQ(platform::PathKind::Other, entries[3].kind);

    ASSERT_TRUE(platform::ListFolder("C:\\root\\", "*.TXT", &entries));
    ASSERT_EQ(1u, entries.size());
    EXPECT_FALSE(platform::ListFolder("C:\\missing", "*", &entries));
}

TEST(FolderListingTest, PathKindsAndFolderCreation)
{
    TempPrefix prefix;
    EXPECT_EQ(platform::PathKind::Missing, platform::GetPathKind("C:\\x"));
    EXPECT_FALSE(platform::CreateFolder("C:\\x\\y"));  // parents are not created
    ASSERT_TRUE(platform::MakeNativeDirs(prefix.Native("C:\\")));
    EXPECT_TRUE(platform::CreateFolder("C:\\x"));
    EXPECT_FALSE(platform::CreateFolder("C:\\x"));
    EXPECT_EQ(platform::PathKind::Folder, platform::GetPathKind("C:\\x\\"));
    TempPrefix::WriteFile(prefix.Native("C:\\x\\f"), "1");
    EXPECT_EQ(platform::PathKind::File, platform::GetPathKind("C:\\x\\f"));
}

}  // namespace
