// The start-up and shut-down outcomes of the kernel process, over recording steps.
#include "kernel/process/KernelProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Outcome {
    const char* name;
    bool instance;
    bool engine;
    bool updater;
    bool window;
    bool thread;
    int exitCode;
    std::vector<std::string> calls;
};

void PrintTo(const Outcome& outcome, std::ostream* os) { *os << outcome.name; }

class KernelProcessOutcomeTest : public ::testing::TestWithParam<Outcome> {};

TEST_P(KernelProcessOutcomeTest, StartsAndStopsInOrder)
{
    const Outcome& outcome = GetParam();
    std::vector<std::string> calls;
    auto record = [&calls](const char* name) { calls.push_back(name); };
    KernelProcessSteps steps;
    steps.acquireInstance = [&] { record("instance"); return outcome.instance; };
    steps.startKernelApp = [&] { record("startApp"); };
    steps.stopKernelApp = [&] { record("stopApp"); };
    steps.vodStart = [&] { record("vodStart"); return outcome.engine; };
    steps.vodStop = [&] { record("vodStop"); };
    steps.startUpdater = [&] { record("startUpdater"); return outcome.updater; };
    steps.stopUpdater = [&] { record("stopUpdater"); return true; };
    steps.logInit = [&](const std::string& path) {
        record("logInit");
        EXPECT_EQ("\\Kernel.log", path.substr(path.size() - 11));
    };
    steps.logClose = [&] { record("logClose"); };
    steps.createWindow = [&](HINSTANCE) { record("window"); return outcome.window; };
    steps.startKernelThread = [&] { record("thread"); return outcome.thread; };
    steps.stopKernelThread = [&] { record("joinThread"); };
    steps.messageLoop = [&] { record("loop"); return 0; };

    EXPECT_EQ(outcome.exitCode, RunKernelProcess(nullptr, steps));
    EXPECT_EQ(outcome.calls, calls);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, KernelProcessOutcomeTest,
    ::testing::Values(
        Outcome{"SecondInstance", false, true, true, true, true, -1, {"instance"}},
        Outcome{"EngineFails", true, false, true, true, true, -2, {"instance", "startApp", "vodStart", "stopApp"}},
        Outcome{"WindowFails", true, true, true, false, true, -2,
                {"instance", "startApp", "vodStart", "startUpdater", "logInit", "window", "stopUpdater", "vodStop",
                 "stopApp", "logClose"}},
        Outcome{"WindowFailsUpdaterNotStarted", true, true, false, false, true, -2,
                {"instance", "startApp", "vodStart", "startUpdater", "logInit", "window", "vodStop", "stopApp",
                 "logClose"}},
        Outcome{"ThreadFails", true, true, true, true, false, -2,
                {"instance", "startApp", "vodStart", "startUpdater", "logInit", "window", "thread", "stopUpdater",
                 "vodStop", "stopApp", "logClose"}},
        Outcome{"NormalQuit", true, true, true, true, true, 0,
                {"instance", "startApp", "vodStart", "startUpdater", "logInit", "window", "thread", "loop",
                 "stopUpdater", "vodStop", "stopApp", "joinThread", "logClose"}},
        Outcome{"NormalQuitUpdaterNotStarted", true, true, false, true, true, 0,
                {"instance", "startApp", "vodStart", "startUpdater", "logInit", "window", "thread", "loop",
                 "vodStop", "stopApp", "joinThread", "logClose"}}),
    [](const ::testing::TestParamInfo<Outcome>& info) { return info.param.name; });

}  // namespace
