#include "platform/Registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "platform/PrefixPaths.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

std::string Query(HKEY root, const char* key, const char* name, LONG* result)
{
    HKEY handle = nullptr;
    *result = RegOpenKeyExA(root, key, 0, KEY_READ, &handle);
    if (*result != ERROR_SUCCESS)
        return std::string();
    char buffer[MAX_PATH] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    *result = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(handle);
    return buffer;
}

TEST(RegistryTest, ReadsHandWrittenExportWithEscapesAndAnyCase)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.dir() + "/registry.reg",
                          "REGEDIT4\r\n\r\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexa\\Tavro]\r\n"
                          "\"HKernelPath\"=\"D:\\\\Programs\\\\Vexa \\\"x\\\"\"\r\n"
                          "\"Count\"=dword:0000002a\r\n"
                          "\n[HKEY_CURRENT_USER\\Software\\Vexa]\n"
                          "\"HCachePath\"=\"E:\\\\cache\"\n");
    LONG result = 0;
    EXPECT_EQ("D:\\Programs\\Vexa \"x\"", Query(HKEY_LOCAL_MACHINE, "software\\vexa\\TAVRO\\", "hkernelpath", &result));
    EXPECT_EQ(ERROR_SUCCESS, result);
    EXPECT_EQ("E:\\cache", Query(HKEY_CURRENT_USER, "Software\\Vexa", "HCachePath", &result));
    // The hives are apart.
    Query(HKEY_CURRENT_USER, "SOFTWARE\\Vexa\\Tavro", "HKernelPath", &result);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, result);

    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vexa\\Tavro", 0, KEY_READ, &key));
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "count", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size));
    EXPECT_EQ(REG_DWORD, type);
    EXPECT_EQ(42u, value);
    RegCloseKey(key);
}

TEST(RegistryTest, MissingKeyOrValueIsNotFound)
{
    TempPrefix prefix;
    LONG result = 0;
    Query(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", "x", &result);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, result);
    ASSERT_TRUE(platform::WriteRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", "x", "1"));
    Query(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", "y", &result);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, result);
}

TEST(RegistryTest, WrittenValuesSurviveARereadWithEscapes)
{
    TempPrefix prefix;
    const std::string tricky = "C:\\a \"quoted\" \\\\server\\share";
    ASSERT_TRUE(platform::WriteRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vexa\\Tavro\\", "HKernelPath", tricky));
    // Rewriting with another case keeps one value, under its first name.
    ASSERT_TRUE(platform::WriteRegistryString(HKEY_LOCAL_MACHINE, "software\\vexa\\tavro", "HKERNELPATH", tricky));
    std::string text = TempPrefix::ReadFile(prefix.dir() + "/registry.reg");
    EXPECT_THAT(text, testing::StartsWith("REGEDIT4\n"));
    EXPECT_THAT(text, testing::HasSubstr("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vexa\\Tavro]"));
    EXPECT_THAT(text, testing::HasSubstr("\"HKernelPath\"=\"C:\\\\a \\\"quoted\\\" \\\\\\\\server\\\\share\""));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("HKERNELPATH")));
    std::string read;
    ASSERT_TRUE(platform::ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vexa\\Tavro", "HKernelPath", &read));
    EXPECT_EQ(tricky, read);
}

TEST(RegistryTest, PlantedLinkAtTheTemporaryNameIsNeverWrittenThrough)
{
    TempPrefix prefix;
    const std::string victim = prefix.dir() + "/victim.txt";
    TempPrefix::WriteFile(victim, "victim");
    ASSERT_EQ(0, symlink(victim.c_str(), (prefix.dir() + "/registry.reg.tmp").c_str()));
    ASSERT_TRUE(platform::WriteRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vexa\\Tavro", "HKernelPath", "C:\\Vexa"));
    EXPECT_EQ("victim", TempPrefix::ReadFile(victim));
    std::string read;
    ASSERT_TRUE(platform::ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vexa\\Tavro", "HKernelPath", &read));
    EXPECT_EQ("C:\\Vexa", read);
    EXPECT_FALSE(TempPrefix::Exists(prefix.dir() + "/registry.reg.tmp"));
}

TEST(RegistryTest, SmallBufferGivesMoreDataWithTheNeededSize)
{
    TempPrefix prefix;
    ASSERT_TRUE(platform::WriteRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", "v", "12345"));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", 0, KEY_READ, &key));
    char buffer[4];
    DWORD size = sizeof buffer;
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size));
    EXPECT_EQ(6u, size);
    size = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(6u, size);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "V"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size));
    RegCloseKey(key);
}

TEST(RegistryTest, GarbageLinesAreSkipped)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.dir() + "/registry.reg",
                          "REGEDIT4\n\"orphan\"=\"x\"\n[HKEY_LOCAL_MACHINE\\K]\nnot a value\n\"unterminated=\"x\n"
                          "\"good\"=\"yes\"\n\"bad\"=hex:00\n[broken\n");
    LONG result = 0;
    EXPECT_EQ("yes", Query(HKEY_LOCAL_MACHINE, "K", "good", &result));
    Query(HKEY_LOCAL_MACHINE, "K", "bad", &result);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, result);
}

// A line break has no escape in the file: what holds one is refused and nothing after it moves.
TEST(RegistryTest, TextWithALineBreakIsRefusedAndTheFileKeepsItsMeaning)
{
    TempPrefix prefix;
    ASSERT_TRUE(platform::WriteRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", "before", "1"));
    struct Case {
        const char* name;
        const char* key;
        const char* valueName;
        const char* value;
    } cases[] = {
        {"ValueWithLf", "SOFTWARE\\A", "v", "x\n[HKEY_LOCAL_MACHINE\\Evil]\n\"y\"=\"1"},
        {"ValueWithCr", "SOFTWARE\\A", "v", "x\r"},
        {"NameWithLf", "SOFTWARE\\A", "v\n\"w", "1"},
        {"KeyWithLf", "SOFTWARE\\A\n[x]", "v", "1"},
    };
    const std::string file = prefix.dir() + "/registry.reg";
    const std::string before = TempPrefix::ReadFile(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HKEY key = nullptr;
        LONG opened = RegCreateKeyExA(HKEY_LOCAL_MACHINE, c.key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        if (opened == ERROR_SUCCESS) {
            EXPECT_EQ(ERROR_INVALID_PARAMETER,
                      RegSetValueExA(key, c.valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(c.value),
                                     static_cast<DWORD>(std::strlen(c.value) + 1)));
            RegCloseKey(key);
        } else {
            EXPECT_EQ(ERROR_INVALID_PARAMETER, opened);
        }
        EXPECT_EQ(before, TempPrefix::ReadFile(file));
    }
    ASSERT_TRUE(platform::WriteRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", "after", "2"));
    std::string read;
    EXPECT_TRUE(platform::ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", "before", &read));
    EXPECT_EQ("1", read);
    EXPECT_FALSE(platform::ReadRegistryString(HKEY_LOCAL_MACHINE, "Evil", "y", &read));
}

}  // namespace
