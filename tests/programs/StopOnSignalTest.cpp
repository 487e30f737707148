// The benches that start a kernel (or the client and its display), stopped early by a signal as a
// user stops them: every child ends, the temporary folder (made under TMPDIR) is removed, and the
// bench exits 128 + signal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempPrefix.h"

using testing_support::ChildProcess;
using testing_support::TempDir;

namespace {

// The parent pid and the name of a process, from /proc/<pid>/stat; false once it is gone.
bool ParentAndName(pid_t pid, pid_t* parent, std::string* name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
        return false;
    *name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    long long ppid = 0;
    rest >> state >> ppid;
    *parent = static_cast<pid_t>(ppid);
    return state != "Z";
}

struct Child {
    pid_t pid;
    std::string name;
};

// The running children of parent.
std::vector<Child> ChildrenOf(pid_t parent)
{
    std::vector<Child> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string file = entry.path().filename().string();
        if (file.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t ppid = 0;
        std::string name;
        const pid_t pid = static_cast<pid_t>(std::stol(file));
        if (ParentAndName(pid, &ppid, &name) && ppid == parent)
            children.push_back({pid, name});
    }
    return children;
}

bool Running(const Child& child)
{
    pid_t ppid = 0;
    std::string name;
    return ParentAndName(child.pid, &ppid, &name) && name == child.name;
}

struct StopCase {
    const char* bench;
    std::vector<std::string> arguments;
    int signal;
    const char* program;  // the child it starts that the stop must end; "": it starts none first
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.bench << " " << c.signal; }

class StopOnSignalTest : public ::testing::TestWithParam<StopCase> {
protected:
    ~StopOnSignalTest() override
    {
        if (hadTmpdir_)
            setenv("TMPDIR", previousTmpdir_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    void UseTmpdir(const std::string& folder)
    {
        const char* previous = std::getenv("TMPDIR");
        hadTmpdir_ = previous != nullptr;
        previousTmpdir_ = hadTmpdir_ ? previous : "";
        setenv("TMPDIR", folder.c_str(), 1);
    }

private:
    bool hadTmpdir_ = false;
    std::string previousTmpdir_;
};

TEST_P(StopOnSignalTest, LeavesNoKernelAndNoFolder)
{
    const StopCase& c = GetParam();
    if (std::string(c.program) == "VexaClient" && std::getenv("VEXA_SKIP_DISPLAY_TESTS") != nullptr &&
        std::string(std::getenv("VEXA_SKIP_DISPLAY_TESTS")) == "1")
        GTEST_SKIP() << "VEXA_SKIP_DISPLAY_TESTS=1";
    TempDir tmp;
    TempDir logs;
    UseTmpdir(tmp.dir());
    std::vector<std::string> arguments = {testing_support::BinDir() + "/" + c.bench};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ChildProcess bench(arguments, logs.dir() + "/out", logs.dir() + "/err");
    ASSERT_TRUE(bench.Started());

    // Until its program runs and its folder is there.
    std::vector<Child> children;
    auto started = [&] {
        children = ChildrenOf(bench.Pid());
        bool running = *c.program == '\0';
        for (const Child& child : children)
            running = running || child.name == c.program;
        return running && !std::filesystem::is_empty(tmp.dir());
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!started()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << c.program << " did not start";
        ASSERT_EQ(-1000, bench.Wait(std::chrono::milliseconds(0))) << "the bench ended first";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(bench.Signal(c.signal));
    EXPECT_EQ(128 + c.signal, bench.Wait(std::chrono::seconds(60)));
    for (const Child& child : children)
        EXPECT_FALSE(Running(child)) << child.name << " " << child.pid << " still runs";
    EXPECT_TRUE(std::filesystem::is_empty(tmp.dir()));
    std::ifstream err(logs.dir() + "/err");
    std::stringstream text;
    text << err.rdbuf();
    EXPECT_THAT(text.str(), testing::HasSubstr(std::string(c.bench) + ": stopped by "));
}

INSTANTIATE_TEST_SUITE_P(Benches, StopOnSignalTest,
                         ::testing::Values(StopCase{"PlaybackBench", {"--memory-only"}, SIGTERM, "VexaKernel"},
                                           StopCase{"PlaybackBench", {"--memory-only"}, SIGINT, "VexaKernel"},
                                           StopCase{"PublishBench", {}, SIGTERM, "VexaKernel"},
                                           StopCase{"HostileLoadBench", {}, SIGTERM, "VexaKernel"},
                                           StopCase{"PopupBench", {}, SIGTERM, "VexaClient"},
                                           StopCase{"md5_bench", {}, SIGHUP, ""}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             const int signal = info.param.signal;
                             return std::string(info.param.bench) +
                                    (signal == SIGTERM ? "Term" : signal == SIGINT ? "Int" : "Hup");
                         });

}  // namespace
