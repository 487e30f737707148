#include "framework/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <regex>
#include <thread>
#include <vector>

#include "LogFlush.h"
#include "framework/ConsoleLogStream.h"
#include "framework/FileLogStream.h"
#include "framework/LogStreamManager.h"
#include "support/TempPrefix.h"

using namespace framework;
using framework_testing::FlushLogging;
using testing_support::TempPrefix;

namespace {

// A sink that keeps what it is given.
class MemoryStream : public LogStream {
public:
    explicit MemoryStream(const std::string& name) : LogStream(name) {}
    void Write(std::string line) override { lines.push_back(line); }
    std::vector<std::string> lines;  // logging thread only; read after FlushLogging
};

std::string UniqueName(const char* base)
{
    static int counter = 0;
    return std::string(base) + "-" + std::to_string(++counter) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

std::vector<std::string> FilesIn(const std::string& nativeDir)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(nativeDir.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

struct LevelCase {
    int sinkLevel;
    int messageLevel;
    bool passes;
};

TEST(LogTest, SinkLevelAgainstMessageLevel)
{
    const LevelCase cases[] = {
        {3, 1, true},  {3, 2, true},  {3, 3, true},  {3, 4, false}, {3, 5, false}, {5, 5, true},
        {1, 1, true},  {1, 2, false}, {5, 0, true},  {1, 0, true},  {5, 6, false}, {1, -3, true},
    };
    for (const LevelCase& c : cases) {
        Logger* logger = GetLogger(UniqueName("level"));
        MemoryStream* stream = new MemoryStream(UniqueName("mem"));
        stream->SetLevel(c.sinkLevel);
        logger->AttachStream(stream);
        Log(logger, c.messageLevel, "%s(%d) m\n", "F", 1);
        FlushLogging();
        EXPECT_EQ(c.passes ? 1u : 0u, stream->lines.size())
            << "sink " << c.sinkLevel << " message " << c.messageLevel;
    }
}

TEST(LogTest, LineFormat)
{
    Logger* logger = GetLogger("format-logger");
    MemoryStream* stream = new MemoryStream(UniqueName("mem"));
    logger->AttachStream(stream);
    Log(logger, LOG_EVENT, "%s(%d) hello %s\n", "ns::Fn", 42, "%d %s");  // outside text stays text
    Log(logger, 0, "x");  // below 1: passes every sink, named INVALID
    FlushLogging();
    ASSERT_EQ(2u, stream->lines.size());
    std::regex pattern(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] <EVENT> \[format-logger\] \[\d+\] )"
                       R"(ns::Fn\(42\) hello %d %s\n)");
    EXPECT_TRUE(std::regex_match(stream->lines[0], pattern)) << stream->lines[0];
    EXPECT_THAT(stream->lines[1], testing::HasSubstr("<INVALID>"));
    EXPECT_STREQ("INVALID", LogLevelName(0));
    EXPECT_STREQ("INVALID", LogLevelName(6));
    EXPECT_STREQ("DEBUG", LogLevelName(5));
}

TEST(LogTest, MessageIsCutAfter2047Characters)
{
    Logger* logger = GetLogger(UniqueName("cut"));
    MemoryStream* stream = new MemoryStream(UniqueName("mem"));
    logger->AttachStream(stream);
    std::string longText(3000, 'a');
    Log(logger, LOG_ERROR, "%s", longText.c_str());
    FlushLogging();
    ASSERT_EQ(1u, stream->lines.size());
    size_t start = stream->lines[0].find("] a") + 2;
    EXPECT_EQ(std::string(2047, 'a'), stream->lines[0].substr(start));
}

TEST(LogTest, LoggerWithoutStreamsAndSharedStreams)
{
    Log(GetLogger(UniqueName("none")), LOG_ERROR, "%s", "nothing happens");

    Logger* first = GetLogger(UniqueName("a"));
    Logger* second = GetLogger(UniqueName("b"));
    MemoryStream* shared = new MemoryStream(UniqueName("shared"));
    first->AttachStream(shared);
    second->AttachStream(shared);
    MemoryStream* sameName = new MemoryStream(shared->GetName());
    first->AttachStream(sameName);  // the first stream of a name stays
    second->SetLevel(2);
    EXPECT_EQ(2, shared->GetLevel());
    Log(first, LOG_INFO, "%s", "dropped by the shared level");
    Log(first, LOG_WARN, "%s", "kept");
    second->SetLevel(9);  // ignored
    EXPECT_EQ(2, shared->GetLevel());
    FlushLogging();
    ASSERT_EQ(1u, shared->lines.size());
    EXPECT_TRUE(sameName->lines.empty());
    delete sameName;
}

TEST(LogTest, LinesFromSeveralThreadsArriveWholeAndInOrder)
{
    Logger* logger = GetLogger(UniqueName("threads"));
    MemoryStream* stream = new MemoryStream(UniqueName("mem"));
    logger->AttachStream(stream);
    constexpr int Threads = 4;
    constexpr int PerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([logger, t] {
            for (int i = 0; i < PerThread; ++i)
                Log(logger, LOG_DEBUG, "%s(%d) t=%d i=%d %s\n", "F", 1, t, i, std::string(200, 'z').c_str());
        });
    for (auto& thread : threads)
        thread.join();
    FlushLogging();
    ASSERT_EQ(static_cast<size_t>(Threads * PerThread), stream->lines.size());
    int next[Threads] = {0, 0, 0, 0};
    std::regex pattern(R"(.* F\(1\) t=(\d) i=(\d+) z{200}\n)");
    for (const std::string& line : stream->lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
        int t = std::stoi(match[1]);
        EXPECT_EQ(next[t]++, std::stoi(match[2]));
    }
}

TEST(LogTest, StreamNamesAndKinds)
{
    LogStreamManager& manager = LogStreamManager::Instance();
    ConsoleLogStream* console = manager.CreateConsoleStream();
    ASSERT_NE(nullptr, console);
    EXPECT_EQ(0u, console->GetName().rfind("console_", 0));
    EXPECT_EQ(5, console->GetLevel());
    EXPECT_EQ("./log.log", manager.GetDefaultFilePath());
    EXPECT_EQ(console, manager.Find(console->GetName()));
    int counter = 3;
    EXPECT_EQ("x_3", MakeStreamName("x", &counter));
    EXPECT_EQ(4, counter);
}

TEST(LogTest, SingleFileSinkMovesTheOldFileAsideOnce)
{
    TempPrefix prefix;
    std::string path = "C:\\logs\\app.log";
    TempPrefix::WriteFile(prefix.Native(path), "old content\n");
    FileLogStream first(path, true, "f1");
    FileLogStream second(path, true, "f2");
    first.Write("one\n");
    second.Write("two\n");
    EXPECT_EQ("one\ntwo\n", TempPrefix::ReadFile(prefix.Native(path)));
    std::vector<std::string> files = FilesIn(prefix.Native("C:\\logs"));
    ASSERT_EQ(2u, files.size());
    std::string backup = files[0] == "app.log" ? files[1] : files[0];
    EXPECT_TRUE(std::regex_match(backup, std::regex(R"(app\.log\.bak_\d{8}-\d{6}-\d{3}\.log)"))) << backup;
    EXPECT_EQ("old content\n", TempPrefix::ReadFile(prefix.Native("C:\\logs\\" + backup)));
}

TEST(LogTest, UnopenableFileSinkWritesNothing)
{
    TempPrefix prefix;
    FileLogStream stream("C:\\no\\such\\folder\\x.log", true, "nofile");
    stream.Write("line\n");
    EXPECT_FALSE(TempPrefix::Exists(prefix.Native("C:\\no\\such\\folder\\x.log")));
}

TEST(LogTest, RotatingFileNames)
{
    struct Case {
        const char* path;
        const char* first;
        const char* second;
    } cases[] = {{"a.log", "a_1.log", "a_2.log"}, {"a", "a_1", "a_2"}, {"x.d/a", "x_1.d/a", "x_2.d/a"}};
    for (const Case& c : cases) {
        std::string first, second;
        RotatingLogFileNames(c.path, &first, &second);
        EXPECT_EQ(c.first, first) << c.path;
        EXPECT_EQ(c.second, second) << c.path;
    }
}

TEST(LogTest, RotatingSinkSwitchesAfterOneMiBAndTruncatesOnReturn)
{
    TempPrefix prefix;
    TempPrefix::WriteFile(prefix.Native("C:\\r\\keep"), "");
    FileLogStream stream("C:\\r\\a.log", false, "rot");
    std::string block(RotatingLogFileLimit / 4, 'b');  // four of them fill exactly 1 MiB
    for (int i = 0; i < 4; ++i)
        stream.Write(block);
    stream.Write("same\n");  // 1 MiB counted: not more, still the first file
    EXPECT_EQ(RotatingLogFileLimit + 5, static_cast<int>(TempPrefix::ReadFile(prefix.Native("C:\\r\\a_1.log")).size()));
    stream.Write("next\n");  // more than 1 MiB counted: the second file
    EXPECT_EQ("next\n", TempPrefix::ReadFile(prefix.Native("C:\\r\\a_2.log")));
    std::string big(RotatingLogFileLimit, 'c');
    stream.Write(big);
    stream.Write("back\n");  // both full: the first is truncated and written again
    EXPECT_EQ("back\n", TempPrefix::ReadFile(prefix.Native("C:\\r\\a_1.log")));
}

}  // namespace
