#include "kernel/process/KernelApp.h"

#include <dirent.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "appfolders/AppFolders.h"
#include "framework/ConsoleLogStream.h"
#include "framework/IOServicePool.h"
#include "framework/Log.h"
#include "framework/LogStreamManager.h"
#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "support/TempPrefix.h"

using namespace framework;
using testing_support::TempPrefix;

namespace {

// Logging set-up is process-wide and happens once per process, as in the program: every case
// runs in a child process of its own and reports a failed check through its exit code.
#define CHECK_OR_EXIT(condition, code)                                              \
    do {                                                                            \
        if (!(condition)) {                                                         \
            std::fprintf(stderr, "check failed: %s\n", #condition);                 \
            std::exit(code);                                                        \
        }                                                                           \
    } while (0)

void RunIsolated(const std::function<void()>& body)
{
    ::testing::FLAGS_gtest_death_test_style = "fast";  // the child keeps this test's prefix
    EXPECT_EXIT(
        {
            body();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

class KernelAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::WriteRegistryString(HKEY_LOCAL_MACHINE, KernelRootKey, KernelRootValue, "C:\\Program Files\\Vexa");
    }
    void WriteConfig(const std::string& text)
    {
        TempPrefix::WriteFile(prefix.Native(GetConfigDir() + "_zk_123.cfg"), text);
    }
    std::string LogPath() const { return prefix.Native(GetDataDir() + "KernelApp.log"); }
    std::vector<std::string> DataFiles() const
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(prefix.Native(GetDataDir()).c_str())) {
            while (dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }

    TempPrefix prefix;
};

TEST_F(KernelAppTest, LoggingStaysOffWithoutTheSwitch)
{
    struct Case {
        const char* name;
        const char* config;  // null: no file
    } cases[] = {{"NoFile", nullptr},
                 {"LogXZero", "LogX=0\nLog.Level=5\n"},
                 {"LogXNotANumber", "LogX=yes\n"},
                 {"LogXInASection", "[log]\nLogX=1\n"},
                 {"LowerCaseKey", "logx=1\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.config != nullptr)
            WriteConfig(c.config);
        TempPrefix::WriteFile(LogPath(), "earlier run\n");
        RunIsolated([this] {
            StartKernelApp();
            Log(GetLogger("update"), LOG_ERROR, "%s(%d) must not appear\n", "Test", __LINE__);
            CHECK_OR_EXIT(!GetLogger("update")->HasStreams(), 2);
            StopKernelApp();
        });
        EXPECT_EQ("earlier run\n", TempPrefix::ReadFile(LogPath()));
        EXPECT_EQ(1u, DataFiles().size());  // no backup made
    }
}

TEST_F(KernelAppTest, LogFileTakesEveryLevelWhatEverTheConfiguredLevel)
{
    WriteConfig("LogX=1\r\nLog.Level=2\r\n");
    TempPrefix::WriteFile(LogPath(), "earlier run\n");
    RunIsolated([] {
        StartKernelApp();
        CHECK_OR_EXIT(MainPool && MainPool->ThreadCount() == 3, 2);
        CHECK_OR_EXIT(LoggingPool.ThreadCount() == 1, 3);
        Logger* update = GetLogger("update");
        CHECK_OR_EXIT(update->GetLevel() == 2, 4);
        CHECK_OR_EXIT(GetLogger("_C")->GetLevel() == 2, 5);
        LogStream* console = LogStreamManager::Instance().Find("console_0");
        CHECK_OR_EXIT(console != nullptr && console->GetLevel() == 2, 6);
        CHECK_OR_EXIT(GetLogger("fw")->HasStreams() && GetLogger("status")->HasStreams(), 7);
        CHECK_OR_EXIT(GetLogger("kernelapp")->HasStreams() && GetLogger("_F")->HasStreams(), 8);
        for (int i = 0; i < 200; ++i)
            Log(update, LOG_DEBUG, "%s(%d) debug line %d\n", "Test", __LINE__, i);
        Log(update, LOG_INFO, "%s(%d) info line\n", "Test", __LINE__);
        StopKernelApp();
        CHECK_OR_EXIT(!MainPool, 9);
        CHECK_OR_EXIT(LoggingPool.ServiceCount() == 0, 10);
    });
    std::string text = TempPrefix::ReadFile(LogPath());
    EXPECT_THAT(text, testing::HasSubstr("<DEBUG> [update]"));
    EXPECT_THAT(text, testing::HasSubstr("debug line 199\n"));  // written before StopKernelApp returned
    EXPECT_THAT(text, testing::HasSubstr("<INFO> [update]"));
    std::vector<std::string> files = DataFiles();
    ASSERT_EQ(2u, files.size());
    std::string backup = files[0] == "KernelApp.log" ? files[1] : files[0];
    EXPECT_THAT(backup, testing::StartsWith("KernelApp.log.bak_"));
    EXPECT_EQ("earlier run\n", TempPrefix::ReadFile(prefix.Native(GetDataDir() + backup)));
}

TEST_F(KernelAppTest, LevelOutsideTheRangeIsIgnored)
{
    WriteConfig("LogX=1\nLog.Level=9\n");
    RunIsolated([] {
        InitLogFromConfig();
        CHECK_OR_EXIT(GetLogger("update")->GetLevel() == 0, 2);
        CHECK_OR_EXIT(LogStreamManager::Instance().Find("console_0")->GetLevel() == 5, 3);
    });
}

TEST_F(KernelAppTest, EachStartAddsOneBackup)
{
    WriteConfig("LogX=1\n");
    platform::MakeNativeDirs(prefix.Native(GetDataDir()));
    for (int run = 0; run < 3; ++run)
        RunIsolated([] {
            StartKernelApp();
            Log(GetLogger("kernelapp"), LOG_INFO, "%s(%d) run\n", "Test", __LINE__);
            StopKernelApp();
        });
    EXPECT_EQ(3u, DataFiles().size());  // the log and the backups of the first two runs
}

}  // namespace
