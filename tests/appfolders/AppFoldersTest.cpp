#include "appfolders/AppFolders.h"

#include <gtest/gtest.h>

#include "platform/ModuleLoader.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

void SetRoot(const std::string& root)
{
    ASSERT_TRUE(platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, root));
}

TEST(AppFoldersTest, NoInstallRootGivesFoldersUnderTheDriveRoot)
{
    TempPrefix prefix;
    EXPECT_EQ("", GetKernelRootPath());
    EXPECT_EQ("\\VexaKernel\\", GetKernelDir());
    EXPECT_EQ("\\VexaKernel\\Config\\", GetConfigDir());
    // A key without the value reads the same.
    ASSERT_TRUE(platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, "Other", "x"));
    EXPECT_EQ("\\VexaKernel\\", GetKernelDir());
}

TEST(AppFoldersTest, FoldersAreComposedFromTheRootAsStored)
{
    TempPrefix prefix;
    SetRoot("D:\\Programs");
    EXPECT_EQ("D:\\Programs\\VexaKernel\\", GetKernelDir());
    EXPECT_EQ("D:\\Programs\\VexaKernel\\App\\", GetAppDir());
    EXPECT_EQ("D:\\Programs\\VexaKernel\\Config\\", GetConfigDir());
    EXPECT_EQ("D:\\Programs\\VexaKernel\\Cache\\", GetCacheDir());
    EXPECT_EQ("D:\\Programs\\VexaKernel\\Data\\", GetDataDir());
    EXPECT_EQ("D:\\Programs\\VexaKernel\\Offline\\", GetOfflineDir());
    // Read afresh: a change shows at once; a trailing backslash is kept, doubling the separator.
    SetRoot("D:\\Programs\\");
    EXPECT_EQ("D:\\Programs\\\\VexaKernel\\", GetKernelDir());
    EXPECT_EQ(prefix.dir() + "/drive_d/Programs/VexaKernel/", platform::WinToNative(GetKernelDir()));
}

TEST(AppFoldersTest, RootOf259CharactersFitsAnd260DoNot)
{
    TempPrefix prefix;
    std::string fits = "C:\\" + std::string(256, 'a');
    ASSERT_EQ(259u, fits.size());
    SetRoot(fits);
    EXPECT_EQ(fits, GetKernelRootPath());
    SetRoot(fits + "b");
    EXPECT_EQ("", GetKernelRootPath());
}

TEST(AppFoldersTest, ModuleFolderIsTheProgramsFolderWithItsBackslash)
{
    std::string dir = GetModuleDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ('\\', dir.back());
    EXPECT_EQ(platform::NativeToWin(platform::GetProgramFolderNative()) + "\\", dir);
    EXPECT_EQ(dir, GetModuleDir());
}

struct VersionCase {
    bool win95;
    unsigned major;
    unsigned minor;
    bool allocated;
    int code;
};

TEST(OSVersionCodeTest, Table)
{
    const VersionCase cases[] = {
        {true, 3, 95, true, 0},   {true, 3, 0, false, 0},  {true, 4, 10, true, 3},   {true, 4, 90, true, 4},
        {true, 4, 0, true, 2},    {true, 4, 10, false, 2}, {false, 4, 0, true, 5},   {false, 4, 7, true, 5},
        {false, 5, 0, true, 6},   {false, 5, 1, true, 7},  {false, 5, 2, true, 8},   {false, 6, 0, true, 9},
        {false, 6, 1, true, 11},  {false, 6, 2, true, 1},  {false, 10, 0, true, 1},  {false, 3, 51, true, 1},
        {false, 6, 1, false, 1},
    };
    for (const VersionCase& c : cases) {
        EXPECT_EQ(c.code, OSVersionCodeFor(c.win95, c.major, c.minor, c.allocated))
            << c.win95 << " " << c.major << "." << c.minor << " " << c.allocated;
    }
}

TEST(OSVersionCodeTest, ReadsTheMachinesVersion)
{
    TempPrefix prefix;
    EXPECT_EQ(11, GetOSVersionCode());
    ASSERT_TRUE(platform::WriteRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                              "CurrentVersion", "6.0"));
    EXPECT_EQ(9, GetOSVersionCode());
}

}  // namespace
