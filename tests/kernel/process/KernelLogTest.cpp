#include "kernel/process/KernelLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "kernel/process/KernelExceptionFilter.h"
#include "platform/ExceptionCodes.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

TEST(KernelLogTest, LinesCarryTimeAndLevelAndStdoutCarriesTheMessageAlone)
{
    TempPrefix prefix;
    std::string path = prefix.dir() + "/Kernel.log";
    TempPrefix::WriteFile(path, "old content\n");
    KernelLog::Info("before init %d", 1);
    KernelLog::Init("Z:" + path);
    EXPECT_EQ("Z:" + path, KernelLogPath);
    ::testing::internal::CaptureStdout();
    KernelLog::Info("[session=%d] hello", 3);
    KernelLog::Error("%s", "bad");
    std::string out = ::testing::internal::GetCapturedStdout();
    KernelLog::Close();
    KernelLog::Info("after close");

    EXPECT_EQ("[session=3] hello\nbad\n", out);
    std::string text = TempPrefix::ReadFile(path);
    std::regex lines("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\[Info\\] \\[session=3\\] hello\n"
                     "\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\[Error\\] bad\n");
    EXPECT_TRUE(std::regex_match(text, lines)) << text;
}

TEST(KernelLogTest, ThePreviousRunsLogIsKeptOnce)
{
    TempPrefix prefix;
    const std::string path = prefix.dir() + "/Kernel.log";
    TempPrefix::WriteFile(path + ".1", "two runs ago\n");
    TempPrefix::WriteFile(path, "last run\n");
    KernelLog::Init("Z:" + path);
    KernelLog::Close();
    EXPECT_EQ("last run\n", TempPrefix::ReadFile(path + ".1"));
    EXPECT_EQ("", TempPrefix::ReadFile(path));
    // An empty log does not replace the kept one.
    KernelLog::Init("Z:" + path);
    KernelLog::Close();
    EXPECT_EQ("last run\n", TempPrefix::ReadFile(path + ".1"));
}

TEST(KernelLogTest, TheFileStopsGrowingAtItsCapWithOneLineSayingSo)
{
    TempPrefix prefix;
    const std::string path = prefix.dir() + "/Kernel.log";
    KernelLog::SetMaxFileBytesForTest(1000);
    KernelLog::Init("Z:" + path);
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 100; ++i)
        KernelLog::Info("line %d of the flood", i);
    const std::string out = ::testing::internal::GetCapturedStdout();
    KernelLog::ErrorUnlocked("a fault still gets its line");
    KernelLog::Close();
    KernelLog::SetMaxFileBytesForTest(0);

    const std::string text = TempPrefix::ReadFile(path);
    EXPECT_THAT(out, ::testing::HasSubstr("line 99 of the flood")) << "standard output still gets every line";
    EXPECT_EQ(std::string::npos, text.find("line 99 of the flood"));
    size_t capLines = 0;
    for (size_t at = text.find("the log reached 1000 bytes"); at != std::string::npos;
         at = text.find("the log reached 1000 bytes", at + 1))
        ++capLines;
    EXPECT_EQ(1u, capLines) << text;
    const size_t capLine = text.find('\n', text.find("the log reached")) + 1;
    EXPECT_LE(text.rfind('\n', text.find("the log reached")) + 1, 1000u) << "the lines before it fit the cap";
    EXPECT_THAT(text.substr(capLine), ::testing::HasSubstr("a fault still gets its line"));
}

TEST(KernelLogTest, LogThatCannotBeOpenedOnlyEchoes)
{
    TempPrefix prefix;
    KernelLog::Init("Z:" + prefix.dir() + "/missing/folder/Kernel.log");
    ::testing::internal::CaptureStdout();
    KernelLog::Info("still %s", "shown");
    EXPECT_EQ("still shown\n", ::testing::internal::GetCapturedStdout());
    KernelLog::Close();
}

TEST(KernelLogTest, WritesRacingCloseNeverTouchTheClosedFile)
{
    TempPrefix prefix;
    std::string path = prefix.dir() + "/Kernel.log";
    KernelLog::Init("Z:" + path);
    ::testing::internal::CaptureStdout();
    std::thread writer([] {
        for (int i = 0; i < 2000; ++i)
            KernelLog::Info("line %d", i);
    });
    KernelLog::Close();
    writer.join();
    ::testing::internal::GetCapturedStdout();
    std::string text = TempPrefix::ReadFile(path);
    // Whatever reached the file is whole lines.
    EXPECT_TRUE(text.empty() || text.back() == '\n');
}

struct FilterCase {
    const char* name;
    DWORD code;
    const char* message;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class KernelExceptionFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(KernelExceptionFilterTest, LogsTheCodesMessageAsAnErrorLine)
{
    const FilterCase& c = GetParam();
    TempPrefix prefix;
    std::string path = prefix.dir() + "/Kernel.log";
    KernelLog::Init("Z:" + path);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(1, KernelExceptionFilter(c.code));
    EXPECT_EQ(std::string(c.message) + "\n", ::testing::internal::GetCapturedStdout());
    KernelLog::Close();
    EXPECT_THAT(TempPrefix::ReadFile(path), testing::HasSubstr(std::string(" [Error] ") + c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, KernelExceptionFilterTest,
    ::testing::Values(FilterCase{"AccessViolation", 0xC0000005, "存储保护异常，错误代码：c0000005"},
                      FilterCase{"Misalignment", 0x80000002, "数据类型未对齐异常，错误代码：80000002"},
                      FilterCase{"Breakpoint", 0x80000003, "中断异常，错误代码：80000003"},
                      FilterCase{"SingleStep", 0x80000004, "单步中断异常，错误代码：80000004"},
                      FilterCase{"ArrayBounds", 0xC000008C, "数组越界异常，错误代码：c000008c"},
                      FilterCase{"FloatFirst", 0xC000008D, "浮点数计算异常，错误代码：c000008d"},
                      FilterCase{"FloatLast", 0xC0000093, "浮点数计算异常，错误代码：c0000093"},
                      FilterCase{"IntDivide", 0xC0000094, "被0除异常，错误代码：c0000094"},
                      FilterCase{"IntOverflow", 0xC0000095, "数据溢出异常，错误代码：c0000095"},
                      FilterCase{"InPage", 0xC0000006, "页错误异常，错误代码：c0000006"},
                      FilterCase{"IllegalInstruction", 0xC000001D, "非法指令异常，错误代码：c000001d"},
                      FilterCase{"StackOverflow", 0xC00000FD, "堆栈溢出异常，错误代码：c00000fd"},
                      FilterCase{"InvalidHandle", 0xC0000008, "无效句病异常，错误代码：c0000008"},
                      FilterCase{"CppThrow", CPP_EXCEPTION_CODE, "用户自定义的软件异常，错误代码：e06d7363"},
                      FilterCase{"UserDefined", 0x20000001, "用户自定义的软件异常，错误代码：20000001"},
                      FilterCase{"Other", 0xC0000096, "其它异常，错误代码：c0000096"},
                      FilterCase{"OtherZero", 0, "其它异常，错误代码：0"}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

}  // namespace
