// Clock, code pages, settings, special folders, version and exception codes.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/ExceptionCodes.h"
#include "platform/OsVersion.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "platform/SpecialFolders.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

TEST(ClockTest, DifferencesAreWrapSafe)
{
    EXPECT_EQ(25, platform::ClockDiff(25, 0));
    EXPECT_EQ(10, platform::ClockDiff(INT32_MIN + 4, INT32_MAX - 5));
    EXPECT_EQ(120000, platform::ClockDiff(0, -120000));
    EXPECT_EQ(-1, platform::ClockDiff(0, 1));
    int32_t a = platform::MonotonicMs();
    int32_t b = platform::MonotonicMs();
    EXPECT_GE(platform::ClockDiff(b, a), 0);
}

TEST(CodePageTest, Utf8AndUtf16RoundTripIncludingSurrogatesAndRejectMalformedInput)
{
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    std::u16string wide = platform::Utf8ToUtf16(text);
    EXPECT_EQ(std::u16string(u"a\u00e9\u4e2d\U0001F600"), wide);
    EXPECT_EQ(text, platform::Utf16ToUtf8(wide));
    EXPECT_EQ(std::u16string(u"\ufffdx"), platform::Utf8ToUtf16("\xC3x"));
    EXPECT_EQ(std::u16string(u"\ufffd"), platform::Utf8ToUtf16("\xC0\xAF").substr(0, 1));
    EXPECT_EQ(std::u16string(u"\ufffd"), platform::Utf8ToUtf16("\xE4\xB8"));
    EXPECT_EQ("\xEF\xBF\xBD", platform::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))));

    // The Windows calls: ask for the size (NUL included with -1), then convert.
    int needed = MultiByteToWideChar(CP_ACP, 0, "h\xC3\xA9", -1, nullptr, 0);
    EXPECT_EQ(3, needed);
    char16_t out[3];
    EXPECT_EQ(3, MultiByteToWideChar(CP_ACP, 0, "h\xC3\xA9", -1, out, 3));
    EXPECT_EQ(u'\u00e9', out[1]);
    EXPECT_EQ(0, out[2]);
    EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "abc", -1, out, 2));
    EXPECT_EQ(4, WideCharToMultiByte(CP_UTF8, 0, u"h\u00e9", -1, nullptr, 0, nullptr, nullptr));
}

TEST(SettingsTest, EnvironmentOverridesAndEmptyCountsAsSet)
{
    unsetenv("VEXA_TEST_SETTING");
    EXPECT_EQ("default", platform::GetSetting("VEXA_TEST_SETTING", "default"));
    setenv("VEXA_TEST_SETTING", "", 1);
    EXPECT_EQ("", platform::GetSetting("VEXA_TEST_SETTING", "default"));
    setenv("VEXA_TEST_SETTING", "127.0.0.1:1", 1);
    EXPECT_EQ("127.0.0.1:1", platform::GetSetting("VEXA_TEST_SETTING", "default"));
    unsetenv("VEXA_TEST_SETTING");
}

TEST(SettingsTest, ANumberSettingTakesPlainDigitsInItsRangeAndNamesWhatItRefuses)
{
    const platform::NumberSetting setting = {"VEXA_TEST_SETTING", 1000, 4, 1LL << 40, "bytes"};
    const std::string accepted = "is not a whole number of bytes from 4 to 1099511627776";
    struct Case {
        const char* value;  // nullptr: unset
        long long expected;  // -1: refused
    } cases[] = {
        {nullptr, 1000},     {"4", 4},        {"0017", 17},       {"1099511627776", 1LL << 40},
        {"", -1},            {"abc", -1},     {"-5", -1},         {"+5", -1},
        {" 5", -1},          {"5 ", -1},      {"5k", -1},         {"0x10", -1},
        {"3", -1},           {"1099511627777", -1}, {"99999999999999999999999", -1}, {"1e3", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
        if (c.value == nullptr)
            unsetenv("VEXA_TEST_SETTING");
        else
            setenv("VEXA_TEST_SETTING", c.value, 1);
        long long value = -7;
        std::string problem;
        EXPECT_EQ(c.expected >= 0, platform::ReadNumberSetting(setting, &value, &problem));
        if (c.expected >= 0) {
            EXPECT_EQ(c.expected, value);
            EXPECT_EQ(c.expected, platform::NumberSettingOrDefault(setting));
            EXPECT_EQ("", problem);
        } else {
            EXPECT_EQ(std::string("VEXA_TEST_SETTING \"") + c.value + "\" " + accepted, problem);
            EXPECT_EQ(1000, platform::NumberSettingOrDefault(setting));
        }
    }
    // The message stays one line whatever the value holds.
    setenv("VEXA_TEST_SETTING", "1\n2\"", 1);
    long long value = 0;
    std::string problem;
    EXPECT_FALSE(platform::ReadNumberSetting(setting, &value, &problem));
    EXPECT_EQ("VEXA_TEST_SETTING \"1\\x0a2\\x22\" " + accepted, problem);
    unsetenv("VEXA_TEST_SETTING");
}

TEST(SpecialFoldersTest, ProfileFoldersFollowTheUserAndAreNotCreated)
{
    TempPrefix prefix;
    setenv("USER", "alice", 1);
    char path[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, TRUE));
    EXPECT_STREQ("C:\\users\\alice\\AppData\\Roaming", path);
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_LOCAL_APPDATA, FALSE));
    EXPECT_STREQ("C:\\users\\alice\\AppData\\Local", path);
    EXPECT_FALSE(TempPrefix::Exists(prefix.dir() + "/drive_c/users"));
    EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, 0x7777, FALSE));
    unsetenv("USER");
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, FALSE));
    EXPECT_STREQ("C:\\users\\user\\AppData\\Roaming", path);
    EXPECT_EQ(10u, GetWindowsDirectoryA(path, MAX_PATH));
    EXPECT_STREQ("C:\\Windows", path);
    EXPECT_EQ(11u, GetWindowsDirectoryA(path, 4));
}

TEST(OsVersionTest, VersionComesFromTheMachinesRegistry)
{
    TempPrefix prefix;
    EXPECT_EQ(0x0106u, GetVersion() & 0xFFFF);
    ASSERT_TRUE(platform::WriteRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                              "CurrentVersion", "10.0"));
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(10u, info.dwMajorVersion);
    EXPECT_EQ(0u, info.dwMinorVersion);
    EXPECT_EQ(0u, GetVersion() & 0x80000000u);
    info.dwOSVersionInfoSize = 10;
    EXPECT_FALSE(GetVersionExA(&info));
}

int filterCalls = 0;
DWORD filteredCode = 0;
int HandleAll(DWORD code)
{
    ++filterCalls;
    filteredCode = code;
    return EXCEPTION_EXECUTE_HANDLER;
}
int PassOn(DWORD) { return EXCEPTION_CONTINUE_SEARCH; }

TEST(ExceptionCodesTest, GuardTurnsAThrowIntoASoftwareException)
{
    filterCalls = 0;
    EXPECT_TRUE(platform::GuardedCall([] {}, HandleAll));
    EXPECT_EQ(0, filterCalls);
    EXPECT_FALSE(platform::GuardedCall([] { throw std::runtime_error("x"); }, HandleAll));
    EXPECT_EQ(1, filterCalls);
    EXPECT_EQ(CPP_EXCEPTION_CODE, filteredCode);
    EXPECT_NE(0u, filteredCode & 0x20000000u);
    EXPECT_THROW(platform::GuardedCall([] { throw 5; }, PassOn), int);
}

TEST(ExceptionCodesTest, FaultSignalsMapToWindowsCodes)
{
    EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, platform::FaultCodeForSignal(SIGSEGV, 0));
    EXPECT_EQ(EXCEPTION_INT_DIVIDE_BY_ZERO, platform::FaultCodeForSignal(SIGFPE, FPE_INTDIV));
    EXPECT_EQ(EXCEPTION_INT_OVERFLOW, platform::FaultCodeForSignal(SIGFPE, FPE_INTOVF));
    EXPECT_EQ(EXCEPTION_FLT_DIVIDE_BY_ZERO, platform::FaultCodeForSignal(SIGFPE, FPE_FLTDIV));
    EXPECT_EQ(EXCEPTION_ILLEGAL_INSTRUCTION, platform::FaultCodeForSignal(SIGILL, 0));
    EXPECT_EQ(EXCEPTION_DATATYPE_MISALIGNMENT, platform::FaultCodeForSignal(SIGBUS, BUS_ADRALN));
    EXPECT_EQ(EXCEPTION_BREAKPOINT, platform::FaultCodeForSignal(SIGTRAP, 0));
    EXPECT_EQ(STATUS_STACK_BUFFER_OVERRUN, platform::FaultCodeForSignal(SIGABRT, 0));
}

void ReportFault(DWORD code, int signal)
{
    std::fprintf(stderr, "fault %x signal %d\n", code, signal);
}

TEST(ExceptionCodesDeathTest, HardwareFaultIsReportedAndEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::InstallFaultHandler(ReportFault);
            raise(SIGSEGV);
        },
        "fault c0000005 signal 11");
}

}  // namespace
