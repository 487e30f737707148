#include "platform/OthersMayWrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/PrefixPaths.h"
#include "support/TempPrefix.h"

using testing_support::TempDir;
using testing_support::TempPrefix;

namespace {

// A file at <root>/a/b/ctl.dll, everything the test's user's and 0755 (the file 0644), changed by
// the case; expected is the start of the reason, or null when no one else may change it.
struct ExposureCase {
    const char* name;
    std::function<void(const std::string& root)> change;
    const char* where;     // the path (below root) named, or null
    const char* expected;  // the reason named, or null
};

void PrintTo(const ExposureCase& c, std::ostream* out) { *out << c.name; }

class OthersMayWriteTest : public ::testing::TestWithParam<ExposureCase> {};

TEST_P(OthersMayWriteTest, NamesTheFirstPlaceAnotherUserCouldChange)
{
    const ExposureCase& c = GetParam();
    if (std::string(c.name) == "FolderOfAnotherUser" && geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    TempDir temp;
    const std::string root = temp.dir();
    ASSERT_EQ(0, chmod(root.c_str(), 0755));
    std::filesystem::create_directories(root + "/a/b");
    for (const std::string& dir : {root + "/a", root + "/a/b"})
        ASSERT_EQ(0, chmod(dir.c_str(), 0755));
    TempPrefix::WriteFile(root + "/a/b/ctl.dll", "control");
    ASSERT_EQ(0, chmod((root + "/a/b/ctl.dll").c_str(), 0644));
    c.change(root);

    std::string where;
    bool exposed = platform::OthersMayWrite(platform::NativeToWin(root + "/a/b/ctl.dll"), &where);
    EXPECT_EQ(c.expected != nullptr, exposed) << where;
    if (c.expected != nullptr) {
        EXPECT_EQ(root + c.where + " (" + c.expected + ")", where);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OthersMayWriteTest,
    ::testing::Values(
        ExposureCase{"OwnFoldersAndFile", [](const std::string&) {}, nullptr, nullptr},
        ExposureCase{"FolderWritableByEveryone", [](const std::string& r) { chmod((r + "/a").c_str(), 0777); }, "/a",
                     "writable by every user"},
        ExposureCase{"FolderWritableByItsGroup", [](const std::string& r) { chmod((r + "/a/b").c_str(), 0775); },
                     "/a/b", "writable by its group"},
        // Others may add names to a sticky folder, never move ours.
        ExposureCase{"StickyFolderWritableByEveryone", [](const std::string& r) { chmod((r + "/a").c_str(), 01777); },
                     nullptr, nullptr},
        ExposureCase{"FileWritableByEveryone", [](const std::string& r) { chmod((r + "/a/b/ctl.dll").c_str(), 0666); },
                     "/a/b/ctl.dll", "writable by every user"},
        ExposureCase{"FolderOfAnotherUser",
                     [](const std::string& r) { EXPECT_EQ(0, chown((r + "/a").c_str(), 65534, 65534)); },
                     "/a", "owned by user 65534"},
        // A link on the way leads through a folder others may write: refused as resolved.
        ExposureCase{"LinkThroughAnOpenFolder",
                     [](const std::string& r) {
                         std::filesystem::create_directories(r + "/open/b");
                         chmod((r + "/open").c_str(), 0777);
                         chmod((r + "/open/b").c_str(), 0755);
                         std::filesystem::rename(r + "/a/b/ctl.dll", r + "/open/b/ctl.dll");
                         std::filesystem::remove(r + "/a/b");
                         std::filesystem::create_directory_symlink(r + "/open/b", r + "/a/b");
                     },
                     "/open", "writable by every user"},
        ExposureCase{"MissingFile", [](const std::string& r) { std::filesystem::remove(r + "/a/b/ctl.dll"); },
                     "/a/b/ctl.dll", "can not be examined"}),
    [](const ::testing::TestParamInfo<ExposureCase>& info) { return info.param.name; });

}  // namespace
