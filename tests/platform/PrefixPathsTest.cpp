#include "platform/PrefixPaths.h"

#include <gtest/gtest.h>

#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

struct PathCase {
    const char* name;
    const char* win;
    const char* nativeSuffix;  // after the prefix; a leading '!' means an absolute native path
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class WinToNativeTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(WinToNativeTest, MapsDrivesAndSeparators)
{
    TempPrefix prefix;
    const PathCase& c = GetParam();
    std::string expected = c.nativeSuffix[0] == '!' ? std::string(c.nativeSuffix + 1) : prefix.dir() + c.nativeSuffix;
    EXPECT_EQ(expected, platform::WinToNative(c.win));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WinToNativeTest,
    ::testing::Values(PathCase{"DriveC", "C:\\a\\b.txt", "/drive_c/a/b.txt"},
                      PathCase{"LowerDrive", "c:\\a", "/drive_c/a"},
                      PathCase{"OtherDrive", "D:\\Programs\\x", "/drive_d/Programs/x"},
                      PathCase{"DriveZIsRoot", "Z:\\etc\\hosts", "!/etc/hosts"},
                      PathCase{"NoDriveIsC", "\\VexaKernel\\Data\\", "/drive_c/VexaKernel/Data/"},
                      PathCase{"DoubledBackslash", "D:\\Programs\\\\VexaKernel\\", "/drive_d/Programs/VexaKernel/"},
                      PathCase{"ForwardSlashes", "C:/a/b", "/drive_c/a/b"},
                      PathCase{"DriveRoot", "C:", "/drive_c/"},
                      PathCase{"RelativeStays", "a\\b", "!a/b"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

TEST(NativeToWinTest, MapsBackToDrives)
{
    TempPrefix prefix;
    EXPECT_EQ("C:\\a\\b.txt", platform::NativeToWin(prefix.dir() + "/drive_c/a/b.txt"));
    EXPECT_EQ("D:\\x\\", platform::NativeToWin(prefix.dir() + "/drive_d/x/"));
    EXPECT_EQ("C:\\", platform::NativeToWin(prefix.dir() + "/drive_c"));
    EXPECT_EQ("Z:\\usr\\lib\\x.so", platform::NativeToWin("/usr/lib/x.so"));
    // A folder that only starts like a drive folder is not a drive.
    EXPECT_EQ(0u, platform::NativeToWin(prefix.dir() + "/drive_cc/f").rfind("Z:", 0));
}

TEST(NativeToWinTest, RoundTrips)
{
    TempPrefix prefix;
    for (const char* win : {"C:\\users\\u\\AppData\\Roaming\\f.sol", "E:\\a", "Z:\\tmp\\x"}) {
        EXPECT_EQ(win, platform::NativeToWin(platform::WinToNative(win))) << win;
    }
}

}  // namespace
