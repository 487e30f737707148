#include "platform/FileOperations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "platform/FileAttributes.h"
#include "platform/LastError.h"
#include "platform/PrefixPaths.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

TEST(FileAttributesTest, StoredBitsRoundTripAndNormalClears)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\a\\f.txt"), "x");
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesA("C:\\a\\f.txt"));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA("C:\\a\\"));

    ASSERT_TRUE(SetFileAttributesA("C:\\a\\f.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, GetFileAttributesA("C:\\a\\f.txt"));
    ASSERT_TRUE(SetFileAttributesA("C:\\a\\f.txt", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN, GetFileAttributesA("C:\\a\\f.txt"));
    ASSERT_TRUE(SetFileAttributesA("C:\\a\\f.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesA("C:\\a\\f.txt"));

    ASSERT_TRUE(SetFileAttributesA("C:\\a", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA("C:\\a\\"));
}

TEST(FileAttributesTest, MissingFileReportsNotFound)
{
    TempPrefix prefix;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\missing.txt"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_FALSE(SetFileAttributesA("C:\\missing.txt", FILE_ATTRIBUTE_HIDDEN));
}

TEST(FileOperationsTest, ReadOnlyFileIsNeitherDeletedNorOverwritten)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\ro.txt"), "keep");
    ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_READONLY));

    EXPECT_FALSE(DeleteFileA("C:\\ro.txt"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ(nullptr, platform::OpenFileA("C:\\ro.txt", "wb"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    TempPrefix::WriteFile(prefix.Native("C:\\new.txt"), "new");
    EXPECT_FALSE(MoveFileExA("C:\\new.txt", "C:\\ro.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("keep", TempPrefix::ReadFile(prefix.Native("C:\\ro.txt")));

    FILE* reader = platform::OpenFileA("C:\\ro.txt", "rb");
    ASSERT_NE(nullptr, reader);
    std::fclose(reader);

    ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA("C:\\ro.txt"));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native("C:\\ro.txt")));
}

TEST(FileOperationsTest, MoveNeverReplacesAndKeepsAttributes)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\a.txt"), "a");
    TempPrefix::WriteFile(prefix.Native("C:\\b.txt"), "b");
    ASSERT_TRUE(SetFileAttributesA("C:\\a.txt", FILE_ATTRIBUTE_HIDDEN));

    EXPECT_FALSE(MoveFileA("C:\\a.txt", "C:\\b.txt"));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_EQ("b", TempPrefix::ReadFile(prefix.Native("C:\\b.txt")));

    EXPECT_TRUE(MoveFileA("C:\\a.txt", "C:\\c.txt"));
    EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN, GetFileAttributesA("C:\\c.txt"));
    EXPECT_FALSE(MoveFileA("C:\\a.txt", "C:\\d.txt"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

    EXPECT_TRUE(MoveFileExA("C:\\c.txt", "C:\\b.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("a", TempPrefix::ReadFile(prefix.Native("C:\\b.txt")));
}

TEST(FileOperationsTest, MoveFailureHookRefusesChosenMoves)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\a.txt"), "a");
    platform::SetMoveFailureHook([](const std::string& from, const std::string&) { return from == "C:\\a.txt"; });
    EXPECT_FALSE(MoveFileA("C:\\a.txt", "C:\\b.txt"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    platform::SetMoveFailureHook(nullptr);
    EXPECT_TRUE(MoveFileA("C:\\a.txt", "C:\\b.txt"));
}

TEST(FileOperationsTest, ShellDeleteRemovesTreeWithoutFollowingLinks)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\outside\\keep.txt"), "keep");
    TempPrefix::WriteFile(prefix.Native("C:\\tree\\sub\\f.txt"), "x");
    ASSERT_TRUE(SetFileAttributesA("C:\\tree\\sub\\f.txt", FILE_ATTRIBUTE_READONLY));
    ASSERT_EQ(0, symlink(prefix.Native("C:\\outside").c_str(), prefix.Native("C:\\tree\\link").c_str()));

    const char from[] = "C:\\tree\\\0";
    SHFILEOPSTRUCTA operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    EXPECT_EQ(0, SHFileOperationA(&operation));
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native("C:\\tree")));
    EXPECT_EQ("keep", TempPrefix::ReadFile(prefix.Native("C:\\outside\\keep.txt")));

    EXPECT_NE(0, SHFileOperationA(&operation));  // nothing left to delete
}

TEST(FileOperationsTest, CreateDirectoryMakesOneLevel)
{
    TempPrefix prefix;
    platform::MakeNativeDirs(prefix.Native("C:\\"));
    EXPECT_FALSE(CreateDirectoryA("C:\\x\\y\\", nullptr));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    EXPECT_TRUE(CreateDirectoryA("C:\\x\\", nullptr));
    EXPECT_TRUE(CreateDirectoryA("C:\\x\\y\\", nullptr));
    EXPECT_FALSE(CreateDirectoryA("C:\\x\\y", nullptr));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
}

TEST(FileOperationsTest, LinksOnTheWayAreFound)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\base\\real\\f.txt"), "x");
    TempPrefix::WriteFile(prefix.Native("C:\\elsewhere\\f.txt"), "x");
    ASSERT_EQ(0, symlink(prefix.Native("C:\\elsewhere").c_str(), prefix.Native("C:\\base\\dirlink").c_str()));
    ASSERT_EQ(0, symlink(prefix.Native("C:\\elsewhere\\f.txt").c_str(), prefix.Native("C:\\base\\filelink").c_str()));

    EXPECT_FALSE(platform::PassesThroughLink("C:\\base\\", "real\\f.txt"));
    EXPECT_FALSE(platform::PassesThroughLink("C:\\base\\", "missing\\f.txt"));
    EXPECT_TRUE(platform::PassesThroughLink("C:\\base\\", "dirlink\\f.txt"));
    EXPECT_TRUE(platform::PassesThroughLink("C:\\base\\", "dirlink/new.txt"));
    EXPECT_TRUE(platform::PassesThroughLink("C:\\base\\", "filelink"));
}

}  // namespace
