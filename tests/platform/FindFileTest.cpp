#include "platform/FindFile.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/DiskSpace.h"
#include "platform/LastError.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

std::map<std::string, WIN32_FIND_DATAA> List(const std::string& pattern)
{
    std::map<std::string, WIN32_FIND_DATAA> entries;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return entries;
    do {
        entries[data.cFileName] = data;
    } while (FindNextFileA(find, &data));
    EXPECT_EQ(ERROR_NO_MORE_FILES, GetLastError());
    FindClose(find);
    return entries;
}

TEST(FindFileTest, ListsFilesFoldersAndLinksWithoutFollowingThem)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\cache\\a.bin"), std::string(1234, 'x'));
    TempPrefix::WriteFile(prefix.Native("C:\\cache\\noext"), "12");
    TempPrefix::WriteFile(prefix.Native("C:\\cache\\sub\\b.bin"), "1");
    TempPrefix::WriteFile(prefix.Native("C:\\elsewhere\\big.bin"), std::string(5000, 'y'));
    ASSERT_EQ(0, symlink(prefix.Native("C:\\elsewhere").c_str(), prefix.Native("C:\\cache\\dirlink").c_str()));
    ASSERT_EQ(0, symlink(prefix.Native("C:\\elsewhere\\big.bin").c_str(), prefix.Native("C:\\cache\\filelink").c_str()));

    auto entries = List("C:\\cache\\*.*");
    ASSERT_EQ(7u, entries.size());  // . .. a.bin noext sub dirlink filelink
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, entries["."].dwFileAttributes);
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, entries["a.bin"].dwFileAttributes);
    EXPECT_EQ(1234u, entries["a.bin"].nFileSizeLow);
    EXPECT_EQ(0u, entries["a.bin"].nFileSizeHigh);
    EXPECT_EQ(2u, entries["noext"].nFileSizeLow);
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, entries["sub"].dwFileAttributes);
    EXPECT_EQ(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, entries["dirlink"].dwFileAttributes);
    EXPECT_EQ(FILE_ATTRIBUTE_REPARSE_POINT, entries["filelink"].dwFileAttributes);
    EXPECT_EQ(0u, entries["filelink"].nFileSizeLow);
}

TEST(FindFileTest, PatternsAndMissingFolders)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\d\\a.log"), "");
    TempPrefix::WriteFile(prefix.Native("C:\\d\\b.txt"), "");
    TempPrefix::WriteFile(prefix.Native("C:\\d\\ab.log"), "");
    EXPECT_EQ(2u, List("C:\\d\\*.log").size());
    EXPECT_EQ(1u, List("C:\\d\\?.log").size());

    WIN32_FIND_DATAA data;
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA("C:\\missing\\*.*", &data));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA("C:\\d\\*.none", &data));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST(FindFileTest, SizesBeyondFourGiBUseTheHighWord)
{
    TempPrefix prefix;
    std::string native = prefix.Native("C:\\big\\sparse.bin");
    TempPrefix::WriteFile(native, "");
    ASSERT_EQ(0, truncate(native.c_str(), (5ll << 30) + 7));
    auto entries = List("C:\\big\\*.*");
    EXPECT_EQ(1u, entries["sparse.bin"].nFileSizeHigh);
    EXPECT_EQ((1u << 30) + 7u, entries["sparse.bin"].nFileSizeLow);
}

TEST(DiskSpaceTest, ReportsTheDriveFileSystem)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\x"), "");
    uint64_t freeBytes = 0;
    uint64_t total = 0;
    uint64_t totalFree = 0;
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &freeBytes, &total, &totalFree));
    EXPECT_GT(total, 0u);
    EXPECT_LE(freeBytes, totalFree);
    EXPECT_LE(totalFree, total);

    EXPECT_FALSE(GetDiskFreeSpaceExA("Q:\\", &freeBytes, &total, nullptr));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
}

}  // namespace
