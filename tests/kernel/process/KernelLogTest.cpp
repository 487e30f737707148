#include "kernel/process/KernelLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <thread>
#include <vector>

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

// The lines of a log file; fails the test where one is not a whole line of the log.
std::vector<std::string> WholeLines(const std::string& text, const std::string& name)
{
    static const std::regex line("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\[(Info|Error)\\] [^\n]*");
    std::vector<std::string> lines;
    EXPECT_TRUE(text.empty() || text.back() == '\n') << name << " ends inside a line";
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
        EXPECT_TRUE(std::regex_match(lines.back(), line)) << name << ": " << lines.back();
    }
    return lines;
}

// A small cap in place of the real one for one test.
struct SmallCap {
    explicit SmallCap(long long bytes) { KernelLog::SetMaxFileBytesForTest(bytes); }
    ~SmallCap() { KernelLog::SetMaxFileBytesForTest(0); }
};

TEST(KernelLogTest, AtItsCapTheLogRollsOverKeepingTheNewestLinesInABoundedNumberOfFiles)
{
    TempPrefix prefix;
    const std::string path = prefix.dir() + "/Kernel.log";
    TempPrefix::WriteFile(path, "previous run\n");
    TempPrefix::WriteFile(path + ".1", "two runs ago\n");
    SmallCap cap(1000);
    KernelLog::Init("Z:" + path);
    // The previous run's log is the first of the kept files.
    EXPECT_EQ("previous run\n", TempPrefix::ReadFile(path + ".1"));
    EXPECT_EQ("two runs ago\n", TempPrefix::ReadFile(path + ".2"));
    ::testing::internal::CaptureStdout();
    KernelLog::Info("first line");
    for (int i = 0; i < 25; ++i)
        KernelLog::Info("line %03d of the flood", i);  // 1.1 times the cap: one roll
    EXPECT_EQ("previous run\n", TempPrefix::ReadFile(path + ".2")) << "the previous run's log is kept within the bound";
    for (int i = 25; i < 300; ++i)
        KernelLog::Info("line %03d of the flood", i);
    const std::string out = ::testing::internal::GetCapturedStdout();
    KernelLog::ErrorUnlocked("a fault line");
    KernelLog::Close();

    EXPECT_NE(std::string::npos, out.find("line 299 of the flood")) << "standard output gets every line";
    EXPECT_FALSE(TempPrefix::Exists(path + "." + std::to_string(KernelLog::KeptFiles + 1)));
    // Oldest first: the kept files and the log hold the latest lines in order, each whole.
    std::vector<std::string> lines;
    for (int number = KernelLog::KeptFiles; number >= 0; --number) {
        const std::string name = number > 0 ? path + "." + std::to_string(number) : path;
        const std::string text = TempPrefix::ReadFile(name);
        EXPECT_LE(text.size(), 1000u + (number == 0 ? 64 : 0)) << name;  // the fault line may pass the cap
        if (number > 0) {
            EXPECT_GE(text.size(), 900u) << name << " rolled before it was full";
        }
        for (const std::string& line : WholeLines(text, name))
            lines.push_back(line.substr(line.find("] ") + 2));
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("a fault line", lines.back());
    lines.pop_back();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("line 299 of the flood", lines.back());
    const int first = 300 - static_cast<int>(lines.size());
    EXPECT_GT(first, 25) << "older lines went with the dropped files";
    for (size_t i = 0; i < lines.size(); ++i) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "line %03d of the flood", first + static_cast<int>(i));
        ASSERT_EQ(expected, lines[i]);
    }
}

TEST(KernelLogTest, LinksPlantedAtTheLogsNamesAreNeverFollowed)
{
    TempPrefix prefix;
    const std::string path = prefix.dir() + "/Kernel.log";
    const std::string mine = prefix.dir() + "/mine";
    const std::string theirs = prefix.dir() + "/theirs";
    const std::string missing = prefix.dir() + "/missing";
    TempPrefix::WriteFile(mine, "keep me\n");
    TempPrefix::WriteFile(theirs, "keep me too\n");
    ASSERT_EQ(0, symlink(mine.c_str(), path.c_str()));
    ASSERT_EQ(0, symlink(theirs.c_str(), (path + ".1").c_str()));
    ASSERT_EQ(0, symlink(missing.c_str(), (path + ".2").c_str()));
    SmallCap cap(300);
    KernelLog::Init("Z:" + path);
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 20; ++i)
        KernelLog::Info("line %02d of the flood", i);
    ::testing::internal::GetCapturedStdout();
    KernelLog::Close();

    EXPECT_EQ("keep me\n", TempPrefix::ReadFile(mine));
    EXPECT_EQ("keep me too\n", TempPrefix::ReadFile(theirs));
    EXPECT_FALSE(TempPrefix::Exists(missing));
    for (const std::string& name : {path, path + ".1", path + ".2"}) {
        struct stat status;
        ASSERT_EQ(0, lstat(name.c_str(), &status)) << name;
        EXPECT_TRUE(S_ISREG(status.st_mode)) << name << " is the log's own file";
        EXPECT_FALSE(WholeLines(TempPrefix::ReadFile(name), name).empty()) << name;
    }
    EXPECT_NE(std::string::npos, TempPrefix::ReadFile(path).find("line 19 of the flood"));
}

TEST(KernelLogTest, LinksPlantedWhileTheLogRollsOverAreNeverFollowed)
{
    TempPrefix prefix;
    const std::string path = prefix.dir() + "/Kernel.log";
    const std::string mine = prefix.dir() + "/mine";
    TempPrefix::WriteFile(mine, "keep me\n");
    SmallCap cap(200);
    KernelLog::Init("Z:" + path);
    // A racer plants links at every name of the log for as long as lines are written.
    std::atomic<bool> writing{true};
    std::thread racer([&] {
        while (writing.load()) {
            for (const std::string& name : {path, path + ".1", path + ".2", path + ".3"})
                symlink(mine.c_str(), name.c_str());
        }
    });
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 2000; ++i)
        KernelLog::Info("line %04d of the flood", i);
    ::testing::internal::GetCapturedStdout();
    writing.store(false);
    racer.join();
    KernelLog::Close();
    EXPECT_EQ("keep me\n", TempPrefix::ReadFile(mine));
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
