// The updater's folders must be real folders: one that is missing, a file, or a link to a folder
// elsewhere refuses the cycle, so that nothing is deleted or written through it.
#include "update/UpdateFolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "UpdateTestSupport.h"
#include "platform/FileAttributes.h"
#include "update/Upgrade.h"

using testing_support::TempPrefix;

namespace {

const std::string ProgramDir = "C:\\prog\\";

enum class Kind { Missing, File, LinkToFolder, DanglingLink };

struct FolderCase {
    const char* name;
    const char* folder;  // below C:\ of the prefix
    Kind kind;
    bool refused;
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class UpdaterFoldersTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(UpdaterFoldersTest, OnlyRealFoldersPass)
{
    const FolderCase& c = GetParam();
    TempPrefix prefix;
    update_testing::InstallKernel(prefix);
    platform::MakeNativeDirs(prefix.Native(ProgramDir));
    const std::string elsewhere = prefix.Native("C:\\elsewhere");
    TempPrefix::WriteFile(elsewhere + "/keep.txt", "keep");

    const std::string place = prefix.Native(std::string("C:\\") + c.folder);
    std::filesystem::remove_all(place);
    switch (c.kind) {
    case Kind::Missing:
        break;
    case Kind::File:
        TempPrefix::WriteFile(place, "a file");
        break;
    case Kind::LinkToFolder:
        ASSERT_EQ(0, symlink(elsewhere.c_str(), place.c_str()));
        break;
    case Kind::DanglingLink:
        ASSERT_EQ(0, symlink((elsewhere + "/none").c_str(), place.c_str()));
        break;
    }

    std::string bad;
    EXPECT_EQ(!c.refused, CheckUpdaterFolders(ProgramDir, bad));
    if (c.refused) {
        EXPECT_NE(std::string::npos, bad.find(c.folder)) << bad;
    }
    // Nothing was made or removed at the far end of a link.
    EXPECT_FALSE(TempPrefix::Exists(elsewhere + "/none"));
    EXPECT_EQ("keep", TempPrefix::ReadFile(elsewhere + "/keep.txt"));
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(elsewhere), std::filesystem::directory_iterator()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterFoldersTest,
    ::testing::Values(FolderCase{"ProgramMissing", "prog", Kind::Missing, true},
                      FolderCase{"ProgramIsALink", "prog", Kind::LinkToFolder, true},
                      FolderCase{"AppIsALink", "Vexa\\VexaKernel\\App", Kind::LinkToFolder, true},
                      FolderCase{"AppIsAFile", "Vexa\\VexaKernel\\App", Kind::File, true},
                      FolderCase{"StagingMissingIsMade", "Vexa\\VexaKernel\\App\\bin", Kind::Missing, false},
                      FolderCase{"StagingIsALink", "Vexa\\VexaKernel\\App\\bin", Kind::LinkToFolder, true},
                      FolderCase{"StagingIsADanglingLink", "Vexa\\VexaKernel\\App\\bin", Kind::DanglingLink, true},
                      FolderCase{"ConfigIsALink", "Vexa\\VexaKernel\\Config", Kind::LinkToFolder, true},
                      FolderCase{"DataMissing", "Vexa\\VexaKernel\\Data", Kind::Missing, true},
                      FolderCase{"DataIsALink", "Vexa\\VexaKernel\\Data", Kind::LinkToFolder, true}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST(UpdaterFoldersTest, MadeStagingFolderIsHidden)
{
    TempPrefix prefix;
    update_testing::InstallKernel(prefix);
    platform::MakeNativeDirs(prefix.Native(ProgramDir));
    std::filesystem::remove_all(prefix.Native(StagingFolder()));
    std::string bad;
    ASSERT_TRUE(CheckUpdaterFolders(ProgramDir, bad)) << bad;
    EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(StagingFolder().c_str()));
}

TEST(UpdaterFoldersTest, LinkedScratchFolderIsNeverUsed)
{
    // A scratch folder planted as a link to a folder that holds a file of the aside name: the
    // replacement neither restores it into the program folder nor deletes anything there.
    TempPrefix prefix;
    update_testing::InstallKernel(prefix);
    const std::string elsewhere = prefix.Native("C:\\elsewhere");
    TempPrefix::WriteFile(elsewhere + "/x.dll.tmp", "planted");
    ASSERT_EQ(0, symlink(elsewhere.c_str(), prefix.Native("C:\\Vexa\\VexaKernel\\Data\\upgrade").c_str()));
    platform::MakeNativeDirs(prefix.Native(ProgramDir));
    auto record = std::make_shared<FileVerInfo>("x.dll", "", "", "", false, false, false);
    UpgradeFiles(FileVerInfoMap{{"x.dll", record}}, ProgramDir);
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native(ProgramDir + "x.dll")));
    EXPECT_EQ("planted", TempPrefix::ReadFile(elsewhere + "/x.dll.tmp"));
}

}  // namespace
