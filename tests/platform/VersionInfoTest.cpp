#include "platform/VersionInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/LastError.h"
#include "platform/PrefixPaths.h"
#include "support/PeFixture.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

const char* const TwoLanguageRc =
    "1 VERSIONINFO\n"
    "FILEVERSION 2,0,300,1000\n"
    "PRODUCTVERSION 1,2,3,4\n"
    "BEGIN\n"
    "  BLOCK \"StringFileInfo\"\n"
    "  BEGIN\n"
    "    BLOCK \"040904b0\"\n"
    "    BEGIN\n"
    "      VALUE \"CompanyName\", \"Fixture\"\n"
    "      VALUE \"FileVersion\", \"2.0.300.1000\"\n"
    "    END\n"
    "    BLOCK \"080404b0\"\n"
    "    BEGIN\n"
    "      VALUE \"FileVersion\", \"2.0.300.1000-cn\"\n"
    "    END\n"
    "  END\n"
    "  BLOCK \"VarFileInfo\"\n"
    "  BEGIN\n"
    "    VALUE \"Translation\", 0x409, 1200, 0x804, 1200\n"
    "  END\n"
    "END\n";

std::vector<char> ReadBlock(const std::string& path)
{
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    std::vector<char> block(size);
    if (size > 0 && !GetFileVersionInfoA(path.c_str(), 0, size, block.data()))
        block.clear();
    return block;
}

std::string QueryText(const std::vector<char>& block, const char* sub)
{
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), sub, &value, &length))
        return "<none>";
    return std::string(static_cast<const char*>(value), length > 0 ? length - 1 : 0);
}

TEST(VersionInfoTest, ReadsFixedInfoTranslationsAndStrings)
{
    TempPrefix prefix;
    std::string dir = prefix.Native("C:\\fixtures");
    platform::MakeNativeDirs(dir);
    if (!testing_support::BuildPeFixture(dir, "two", TwoLanguageRc))
        GTEST_SKIP() << "mingw binutils not installed";

    std::vector<char> block = ReadBlock("C:\\fixtures\\two.dll");
    ASSERT_FALSE(block.empty());

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), length);
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    EXPECT_EQ(0x00020000u, fixed->dwFileVersionMS);
    EXPECT_EQ((300u << 16) | 1000u, fixed->dwFileVersionLS);
    EXPECT_EQ(0x00010002u, fixed->dwProductVersionMS);

    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(8u, length);
    const uint16_t* pairs = static_cast<const uint16_t*>(value);
    EXPECT_EQ(0x0409, pairs[0]);
    EXPECT_EQ(1200, pairs[1]);
    EXPECT_EQ(0x0804, pairs[2]);
    EXPECT_EQ(1200, pairs[3]);

    EXPECT_EQ("2.0.300.1000", QueryText(block, "\\StringFileInfo\\040904b0\\FileVersion"));
    EXPECT_EQ("2.0.300.1000", QueryText(block, "\\StringFileInfo\\040904B0\\fileversion"));
    EXPECT_EQ("2.0.300.1000-cn", QueryText(block, "\\StringFileInfo\\080404b0\\FileVersion"));
    EXPECT_EQ("Fixture", QueryText(block, "\\StringFileInfo\\040904b0\\CompanyName"));
    EXPECT_EQ("<none>", QueryText(block, "\\StringFileInfo\\080404b0\\CompanyName"));
    EXPECT_EQ("<none>", QueryText(block, "\\StringFileInfo\\041104b0\\FileVersion"));
}

TEST(VersionInfoTest, FilesWithoutAVersionResourceGiveZero)
{
    TempPrefix prefix;
    std::string dir = prefix.Native("C:\\fixtures");
    platform::MakeNativeDirs(dir);
    if (!testing_support::BuildPeFixture(dir, "plain", "") || !testing_support::BuildPeFixture(dir, "full", TwoLanguageRc))
        GTEST_SKIP() << "mingw binutils not installed";
    std::string full = TempPrefix::ReadFile(dir + "/full.dll");
    TempPrefix::WriteFile(dir + "/text.dll", "MZ not really a program");
    TempPrefix::WriteFile(dir + "/empty.dll", "");
    TempPrefix::WriteFile(dir + "/half.dll", full.substr(0, full.size() / 2 + 100));

    struct Case {
        const char* path;
        DWORD error;
    } cases[] = {
        {"C:\\fixtures\\missing.dll", ERROR_FILE_NOT_FOUND},
        {"C:\\fixtures\\empty.dll", ERROR_FILE_NOT_FOUND},
        {"C:\\fixtures\\plain.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"C:\\fixtures\\text.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"C:\\fixtures\\half.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(0u, GetFileVersionInfoSizeA(c.path, nullptr));
        EXPECT_EQ(c.error, GetLastError());
    }
}

TEST(VersionInfoTest, ShortBufferIsRefused)
{
    TempPrefix prefix;
    std::string dir = prefix.Native("C:\\fixtures");
    platform::MakeNativeDirs(dir);
    if (!testing_support::BuildPeFixture(dir, "v", TwoLanguageRc))
        GTEST_SKIP() << "mingw binutils not installed";
    DWORD size = GetFileVersionInfoSizeA("C:\\fixtures\\v.dll", nullptr);
    ASSERT_GT(size, 8u);
    std::vector<char> block(size);
    EXPECT_FALSE(GetFileVersionInfoA("C:\\fixtures\\v.dll", 0, size - 1, block.data()));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
}

}  // namespace
