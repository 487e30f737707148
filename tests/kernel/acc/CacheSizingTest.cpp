#include "kernel/acc/CacheSizing.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "appfolders/AppFolders.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

constexpr uint64_t MiB = CacheMiB;
constexpr uint64_t GiB = CacheGiB;

struct SizeCase {
    const char* name;
    bool queryOk;
    uint64_t freeBytes;
    uint64_t totalBytes;
    int osCode;
    uint64_t existing;
    uint64_t maxSize;
    uint64_t result;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class ComputeCacheSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ComputeCacheSizeTest, Rows)
{
    const SizeCase& c = GetParam();
    CacheSizeSteps steps = ComputeCacheSize(c.queryOk, c.freeBytes, c.totalBytes, c.osCode, c.existing);
    EXPECT_EQ(c.result, steps.result);
    if (c.queryOk) {
        EXPECT_EQ(c.maxSize, steps.maxSize);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ComputeCacheSizeTest,
    ::testing::Values(
        SizeCase{"FreeTwoGiB", true, 2 * GiB, 100 * GiB, 11, 0, GiB, GiB},
        SizeCase{"FreeJustBelowThreeGiB", true, 3 * GiB - 1, 100 * GiB, 11, 0, GiB, GiB},
        SizeCase{"FreeThreeGiB", true, 3 * GiB, 100 * GiB, 11, 0, 2 * GiB, 2 * GiB},
        SizeCase{"FreeTenGiBExactly", true, 10 * GiB, 100 * GiB, 11, 0, 2 * GiB, 2 * GiB},
        SizeCase{"FreeJustAboveTenGiB", true, 10 * GiB + 5, 100 * GiB, 11, 0, 2 * GiB + 1, 2 * GiB + 1},
        SizeCase{"FreeTwentyGiBOnWindows7", true, 20 * GiB, 100 * GiB, 11, 0, 4 * GiB, 4 * GiB},
        SizeCase{"FreeTwentyGiBOnXp", true, 20 * GiB, 100 * GiB, 7, 0, 4 * GiB, 4 * GiB},
        SizeCase{"FreeThirtyGiB", true, 30 * GiB, 100 * GiB, 7, 0, 5 * GiB, 5 * GiB},
        SizeCase{"FullDiskOnWindows7", true, 5 * GiB, 100 * GiB, 11, 0, 2 * GiB, 2 * GiB},
        SizeCase{"FiftyMiBFree", true, 50 * MiB, 100 * GiB, 7, 0, GiB, 0},
        SizeCase{"FiftyMiBFreeWithCache", true, 50 * MiB, 100 * GiB, 7, 300 * MiB, GiB, 300 * MiB},
        SizeCase{"CacheBeyondTheMaximum", true, 2 * GiB, 100 * GiB, 11, 3 * GiB, GiB, GiB},
        SizeCase{"DiskSmallerThanTheReserve", true, 100 * MiB, 400 * MiB, 7, 0, GiB, 0},
        // On XP the limit minus the used space is free - 500 MiB: the 100 MiB edge sits at 600 MiB free.
        SizeCase{"HeadroomExactly100MiB", true, 600 * MiB, 100 * GiB, 7, 0, GiB, 500 * MiB},
        SizeCase{"HeadroomOneByteMore", true, 600 * MiB + 1, 100 * GiB, 7, 0, GiB, 100 * MiB + 1},
        SizeCase{"HugeExistingDoesNotWrap", true, 20 * GiB, 100 * GiB, 11, UINT64_MAX - 1, 4 * GiB, 4 * GiB},
        SizeCase{"QueryFailed", false, 0, 0, 11, 7 * GiB, 0, 500 * MiB}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST(ComputeCacheSizeTest, StepsOfTheWindows7Row)
{
    CacheSizeSteps steps = ComputeCacheSize(true, 20 * GiB, 100 * GiB, 11, 0);
    EXPECT_EQ(static_cast<uint64_t>(0.9 * static_cast<double>(100 * GiB)), steps.limit);
    EXPECT_EQ(80 * GiB, steps.used);
    EXPECT_EQ(4 * GiB, steps.size);
    CacheSizeSteps xp = ComputeCacheSize(true, 20 * GiB, 100 * GiB, 7, 0);
    EXPECT_EQ(100 * GiB - 500 * MiB, xp.limit);
}

class CachePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, "C:\\Vexa");
    }
    static void SetCachePath(HKEY hive, const std::string& value)
    {
        platform::WriteRegistryString(hive, "Software\\Vexa", "HCachePath", value);
    }
    bool IsFolder(const std::string& winPath) const
    {
        return TempPrefix::Exists(prefix.Native(winPath) + "/.");
    }
    TempPrefix prefix;
};

TEST_F(CachePathTest, Settings)
{
    struct Case {
        const char* name;
        const char* user;     // null: not set
        const char* machine;  // null: not set
        const char* expected; // null: the default folder
    };
    static const std::string tooLong = "D:\\" + std::string(300, 'l');
    const Case cases[] = {
        {"Nothing", nullptr, nullptr, nullptr},
        {"UserBlanksTrimmed", " D:\\VideoCache \t", nullptr, "D:\\VideoCache\\"},
        {"UserSlashKept", "D:/Cache/", nullptr, "D:/Cache/"},
        {"UserWithoutDriveFallsToMachine", "VideoCache", "E:\\Cache", "E:\\Cache\\"},
        {"UserNamesTheDefault", "C:\\VEXA\\VexaKernel\\cache", "E:\\M", "E:\\M\\"},
        {"MachineWithoutDrive", nullptr, "Cache", nullptr},
        {"EmptyValue", "", "", nullptr},
        {"TooLong", nullptr, tooLong.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempPrefix fresh;
        platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, "C:\\Vexa");
        if (c.user != nullptr)
            SetCachePath(HKEY_CURRENT_USER, c.user);
        if (c.machine != nullptr)
            SetCachePath(HKEY_LOCAL_MACHINE, c.machine);
        std::string expected = c.expected != nullptr ? c.expected : GetCacheDir();
        EXPECT_EQ(expected, GetCachePath());
        EXPECT_TRUE(TempPrefix::Exists(fresh.Native(expected)));
    }
}

TEST_F(CachePathTest, FolderThatCannotBeMadeGivesTheDefault)
{
    TempPrefix::WriteFile(prefix.Native("D:\\file"), "not a folder");
    SetCachePath(HKEY_CURRENT_USER, "D:\\file\\cache");
    EXPECT_EQ(GetCacheDir(), CachePathFormREG(HKEY_CURRENT_USER));
}

TEST_F(CachePathTest, FolderSizeCountsFilesBelowAndNotLinks)
{
    TempPrefix::WriteFile(prefix.Native("D:\\c\\a.bin"), std::string(1000, 'a'));
    TempPrefix::WriteFile(prefix.Native("D:\\c\\sub\\deeper\\b.bin"), std::string(24, 'b'));
    TempPrefix::WriteFile(prefix.Native("D:\\outside\\big.bin"), std::string(100000, 'o'));
    ASSERT_EQ(0, symlink(prefix.Native("D:\\outside").c_str(), prefix.Native("D:\\c\\link").c_str()));
    ASSERT_EQ(0, symlink(prefix.Native("D:\\c").c_str(), prefix.Native("D:\\c\\sub\\loop").c_str()));
    EXPECT_EQ(1024u, GetFolderSize("D:\\c\\"));
    EXPECT_EQ(1024u, GetFolderSize("D:\\c"));
    EXPECT_EQ(0u, GetFolderSize(""));
    EXPECT_EQ(0u, GetFolderSize("D:\\missing\\"));

    std::string sparse = prefix.Native("D:\\c\\sub\\five.bin");
    TempPrefix::WriteFile(sparse, "");
    ASSERT_EQ(0, truncate(sparse.c_str(), 5 * GiB));
    EXPECT_EQ(5 * GiB + 1024, GetFolderSize("D:\\c\\"));
}

bool TwentyOfHundredGiB(const std::string& root, uint64_t* freeBytes, uint64_t* totalBytes)
{
    if (root != "D:\\")
        return false;
    *freeBytes = 20 * GiB;
    *totalBytes = 100 * GiB;
    return true;
}

TEST_F(CachePathTest, CacheSizeUsesTheCacheDrive)
{
    SetDiskSpaceQuery(TwentyOfHundredGiB);
    TempPrefix::WriteFile(prefix.Native("D:\\c\\a.bin"), std::string(1000, 'a'));
    EXPECT_EQ(4 * GiB, GetCacheSize("D:\\c\\"));
    EXPECT_EQ(500 * MiB, GetCacheSize("E:\\c\\"));  // the query fails for E:
    EXPECT_EQ(500 * MiB, GetCacheSize("nodrive\\"));  // the system drive C:
    SetDiskSpaceQuery(nullptr);
    EXPECT_EQ("C:", GetSystemDrive());
    EXPECT_EQ("C:\\Windows", GetWindowsDir());
}

}  // namespace
