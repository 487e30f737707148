// The kernel loop: pass gating on the clock, the port publication schedule, the guard, the
// window's quit command and the kernel thread's end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <thread>

#include "appfolders/AppFolders.h"
#include "kernel/process/KernelClock.h"
#include "kernel/process/KernelLog.h"
#include "kernel/process/KernelProcess.h"
#include "kernel/process/KernelServer.h"
#include "kernel/process/SessionHost.h"
#include "kernel/publish/PortPublishJob.h"
#include "platform/Window.h"
#include "support/TempPrefix.h"

using testing_support::TempPrefix;

namespace {

int fakeNow = 0;
int FakeClock() { return fakeNow; }
void NoWait(int) {}
void ThrowingWait(int) { throw std::runtime_error("escaped"); }

class KernelTickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetKernelClock(FakeClock);
        SetKernelIdleWait(NoWait);
        kernel = KernelServer::Instance();
        host = kernel->sessionHost;
        job = host->publishJob;
    }
    void TearDown() override
    {
        SetKernelClock(nullptr);
        SetKernelIdleWait(nullptr);
    }

    // Starts as the kernel thread does, at clock value start.
    void StartAt(int start, uint16_t port)
    {
        fakeNow = start;
        host->lastTickMs = start;
        job->lastRunMs = -120000;
        job->port = port;
    }

    TempPrefix prefix;
    KernelServer* kernel = nullptr;
    SessionHost* host = nullptr;
    PortPublishJob* job = nullptr;
};

TEST_F(KernelTickTest, SessionPassWaitsFor25Milliseconds)
{
    StartAt(0, 11300);
    fakeNow = 24;
    KernelTick();
    EXPECT_EQ(0, host->lastTickMs);
    EXPECT_EQ(-120000, job->lastRunMs) << "nothing is published before the first session pass";
    fakeNow = 25;
    KernelTick();
    EXPECT_EQ(25, host->lastTickMs);
    EXPECT_EQ(25, job->lastRunMs) << "the first session pass publishes at once";
}

TEST_F(KernelTickTest, PortIsRepublishedEvery120SecondsMeasuredFromPassToPass)
{
    StartAt(0, 11300);
    fakeNow = 30;
    KernelTick();
    ASSERT_EQ(30, job->lastRunMs);
    fakeNow = 30 + 119970;
    KernelTick();
    EXPECT_EQ(30, job->lastRunMs);
    EXPECT_EQ(30 + 119970, host->lastTickMs);
    fakeNow = 30 + 120000;
    KernelTick();
    EXPECT_EQ(30 + 120000, job->lastRunMs);
}

TEST_F(KernelTickTest, ClockWrapKeepsTheIntervals)
{
    StartAt(INT_MAX - 10, 11300);
    job->lastRunMs = INT_MAX - 10;
    fakeNow = INT_MIN + 13;  // 24 ms later
    KernelTick();
    EXPECT_EQ(INT_MAX - 10, host->lastTickMs);
    fakeNow = INT_MIN + 14;  // 25 ms later
    KernelTick();
    EXPECT_EQ(INT_MIN + 14, host->lastTickMs);
    EXPECT_EQ(INT_MAX - 10, job->lastRunMs);
}

TEST_F(KernelTickTest, ExceptionEscapingAPassIsLoggedAndTheLoopGoesOn)
{
    std::string log = prefix.dir() + "/Kernel.log";
    KernelLog::Init("Z:" + log);
    StartAt(0, 11300);
    SetKernelIdleWait(ThrowingWait);
    fakeNow = 100;
    KernelTick();
    EXPECT_EQ(0, host->lastTickMs) << "the rest of the pass is skipped";
    SetKernelIdleWait(NoWait);
    KernelTick();
    EXPECT_EQ(100, host->lastTickMs);
    KernelLog::Close();
    std::string text = TempPrefix::ReadFile(log);
    EXPECT_THAT(text, testing::HasSubstr(" [Error] 用户自定义的软件异常，错误代码：e06d7363\n")) << text;
}

TEST_F(KernelTickTest, KernelThreadPublishesPortZeroWhenItEnds)
{
    KernelRunning.store(false);
    std::thread thread([] { KernelThreadMain(nullptr); });
    thread.join();
    EXPECT_EQ(0, job->port);
    EXPECT_EQ(nullptr, CurrentKernel.load());
    KernelRunning.store(true);
}

TEST_F(KernelTickTest, KernelThreadEndsPromptlyWhenWoken)
{
    SetKernelIdleWait(nullptr);  // the real wait, up to a second per pass
    SetKernelClock(nullptr);
    KernelRunning.store(true);
    std::thread thread([] { KernelThreadMain(nullptr); });
    while (CurrentKernel.load() == nullptr)
        std::this_thread::yield();
    KernelRunning.store(false);
    WakeKernelThread();
    thread.join();
    EXPECT_EQ(nullptr, CurrentKernel.load());
    KernelRunning.store(true);
}

struct QuitCase {
    const char* name;
    bool kernelRunning;
    WPARAM wParam;
    bool destroys;
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitCommandTest : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitCommandTest, DestroysTheWindowOnlyForAnIdleRunningKernel)
{
    const QuitCase& c = GetParam();
    RegisterKernelWindowClass(nullptr);
    ASSERT_TRUE(CreateKernelWindow(nullptr));
    HWND window = FindWindowA("VexaKernel", "VexaKernelWindow");
    ASSERT_NE(nullptr, window);
    EXPECT_FALSE(IsWindowVisible(window));
    CurrentKernel.store(c.kernelRunning ? KernelServer::Instance() : nullptr);
    EXPECT_EQ(0, KernelWndProc(window, WM_COMMAND, c.wParam, 0));
    EXPECT_EQ(c.destroys, IsWindow(window) == FALSE);
    if (c.destroys) {
        MSG message{};
        EXPECT_EQ(FALSE, GetMessageA(&message, nullptr, 0, 0)) << "the loop ends with WM_QUIT";
        EXPECT_EQ(0u, message.wParam);
    }
    CurrentKernel.store(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitCommandTest,
                         ::testing::Values(QuitCase{"IdleKernel", true, 1288, true},
                                           QuitCase{"NoKernelYet", false, 1288, false},
                                           QuitCase{"HighWordSet", true, 1288 | (1u << 16), false},
                                           QuitCase{"OtherCommand", true, 1287, false}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return info.param.name; });

}  // namespace
