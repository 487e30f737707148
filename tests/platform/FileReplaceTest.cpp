#include "platform/FileReplace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/PrefixPaths.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

size_t EntriesIn(const std::string& nativeDir)
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(nativeDir)) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST(FileReplaceTest, ReplacesInPlaceAndLeavesNoTemporaryFile)
{
    TempPrefix prefix;
    const std::string dir = prefix.Native("C:\\d");
    ASSERT_TRUE(platform::MakeNativeDirs(dir));
    ASSERT_TRUE(platform::ReplaceFileContents("C:\\d\\f.bin", std::string("new\0file", 8)));
    EXPECT_EQ(std::string("new\0file", 8), TempPrefix::ReadFile(dir + "/f.bin"));
    ASSERT_TRUE(platform::ReplaceFileContents("C:\\d\\f.bin", "second"));
    EXPECT_EQ("second", TempPrefix::ReadFile(dir + "/f.bin"));
    EXPECT_EQ(1u, EntriesIn(dir));
}

TEST(FileReplaceTest, RefusesWhatIsNotAPlainFile)
{
    TempPrefix prefix;
    const std::string dir = prefix.Native("C:\\d");
    TempPrefix::WriteFile(dir + "/target", "kept");
    ASSERT_EQ(0, symlink((dir + "/target").c_str(), (dir + "/link").c_str()));
    ASSERT_TRUE(platform::MakeNativeDirs(dir + "/folder"));

    EXPECT_FALSE(platform::ReplaceFileContents("C:\\d\\link", "x"));
    EXPECT_EQ("kept", TempPrefix::ReadFile(dir + "/target"));
    EXPECT_FALSE(platform::ReplaceFileContents("C:\\d\\folder", "x"));
    EXPECT_FALSE(platform::ReplaceFileContents("C:\\missing\\f", "x"));
    EXPECT_EQ(3u, EntriesIn(dir));

    std::string bytes;
    EXPECT_EQ(platform::FileReadResult::Failed, platform::ReadWholeFile("C:\\d\\link", 100, &bytes));
}

TEST(FileReplaceTest, ReadsWithinALimit)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\f"), "12345");
    std::string bytes;
    EXPECT_EQ(platform::FileReadResult::Ok, platform::ReadWholeFile("C:\\f", 5, &bytes));
    EXPECT_EQ("12345", bytes);
    EXPECT_EQ(platform::FileReadResult::TooLarge, platform::ReadWholeFile("C:\\f", 4, &bytes));
    EXPECT_EQ(platform::FileReadResult::Missing, platform::ReadWholeFile("C:\\none", 4, &bytes));
}

TEST(FileReplaceTest, CopiesOverAnOlderCopy)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\a"), "first");
    TempPrefix::WriteFile(prefix.Native("C:\\b"), "older");
    ASSERT_TRUE(platform::CopyFileReplacing("C:\\a", "C:\\b"));
    EXPECT_EQ("first", TempPrefix::ReadFile(prefix.Native("C:\\b")));
    EXPECT_FALSE(platform::CopyFileReplacing("C:\\none", "C:\\b"));
    EXPECT_EQ("first", TempPrefix::ReadFile(prefix.Native("C:\\b")));
}

}  // namespace
