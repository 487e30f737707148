// The kernel loop: pass gating on the clock, the port publication schedule, the guard, the
// window's quit command and the kernel thread's end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <list>
#include <stdexcept>
#include <thread>

#include "appfolders/AppFolders.h"
#include "kernel/acc/URLStream.h"
#include "kernel/player/SessionManager.h"
#include "kernel/process/KernelClock.h"
#include "kernel/process/KernelLog.h"
#include "kernel/process/KernelProcess.h"
#include "kernel/process/KernelServer.h"
#include "kernel/process/SessionHost.h"
#include "kernel/publish/PortPublishJob.h"
#include "platform/Window.h"
#include "support/LoopbackClient.h"
#include "support/TempPrefix.h"
#include "tests/kernel/KernelLogCapture.h"
#include "tests/kernel/SessionFixture.h"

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
        job->followUp = PublishFollowUp();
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
    EXPECT_EQ(30, host->lastTickMs) << "a pass with nothing to do does not run";
    fakeNow = 30 + 120000;
    KernelTick();
    EXPECT_EQ(30 + 120000, job->lastRunMs);
    EXPECT_EQ(30 + 120000, host->lastTickMs);
}

TEST_F(KernelTickTest, PublicationRetryRunsOnThePassWhenDue)
{
    StartAt(0, 11300);
    fakeNow = 30;
    KernelTick();
    ASSERT_EQ(30, job->lastRunMs);
    // A file was being written: the publication asked to be run again at 330.
    job->followUp.retryPending = true;
    job->followUp.retryAtMs = 330;
    fakeNow = 329;
    KernelTick();
    EXPECT_TRUE(job->followUp.retryPending);
    EXPECT_EQ(30, host->lastTickMs) << "not due: the pass does not run";
    fakeNow = 330;
    KernelTick();
    EXPECT_FALSE(job->followUp.retryPending) << "nothing was left this time";
    EXPECT_EQ(330, host->lastTickMs);
    EXPECT_EQ(30, job->lastRunMs) << "the 120 s cadence is kept";
}

TEST_F(KernelTickTest, ClockWrapKeepsTheIntervals)
{
    StartAt(INT_MAX - 10, 11300);
    job->lastRunMs = INT_MAX - 10 - 119980;  // the next publication falls 20 ms later, past the wrap
    fakeNow = INT_MIN + 8;                   // 19 ms later: nothing is due
    KernelTick();
    EXPECT_EQ(INT_MAX - 10, host->lastTickMs);
    fakeNow = INT_MIN + 13;  // 24 ms later: the publication is due, but the pass waits for 25 ms
    KernelTick();
    EXPECT_EQ(INT_MAX - 10, host->lastTickMs);
    EXPECT_EQ(INT_MAX - 10 - 119980, job->lastRunMs);
    fakeNow = INT_MIN + 14;  // 25 ms later
    KernelTick();
    EXPECT_EQ(INT_MIN + 14, host->lastTickMs);
    EXPECT_EQ(INT_MIN + 14, job->lastRunMs);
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

TEST_F(KernelTickTest, KernelThreadPublishesAtOnceAndPortZeroWhenItEnds)
{
    fakeNow = 5000;
    KernelRunning.store(false);
    std::thread thread([] { KernelThreadMain(nullptr); });
    thread.join();
    EXPECT_EQ(5000, job->lastRunMs) << "published as soon as the listeners were bound, before any pass";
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

// How long the kernel loop sleeps and when the pass runs: the loop wakes at the 25 ms cadence,
// kept from the last pass, only for a session that can deliver or load; everything else waits
// for the loop's own second or for socket activity.
class KernelWaitTest : public KernelTickTest {
protected:
    void SetUp() override
    {
        KernelTickTest::SetUp();
        // Fetches go to a port where nothing listens; the tests raise what they report.
        EnginePort = testing_support::FreeLoopbackPort();
        StartAt(100000, 11300);
        job->lastRunMs = 100000;
        fakeNow = 100000 + 30;
    }
    void TearDown() override
    {
        for (Session* session : sessions)
            session->state = SessionClosing;
        host->sessionManager->Tick(fakeNow);
        KernelTickTest::TearDown();
    }

    Session* NewSession()
    {
        connections.emplace_back();
        const int key = 900000 + static_cast<int>(connections.size());
        EXPECT_TRUE(host->sessionManager->CreateSession(key, &connections.back()));
        sessions.push_back(host->sessionManager->FindSession(key));
        return sessions.back();
    }
    static void Command(Session* session, const std::string& name, const std::vector<InvokeArgument>& arguments)
    {
        InvokeCommand command;
        command.name = name;
        command.arguments = arguments;
        session->DispatchCommand(command);
    }
    // A session loading segment 0 of three segments of 10 s and 1000 bytes, its player at 0.
    Session* LoadingSession()
    {
        Session* session = NewSession();
        Command(session, "SetZNB", {{"string", session_fixture::Resource(3, 10000, 1000)}});
        Command(session, "SetMeta", {{"number", "2"}, {"number", "1"}, {"string", ""}});
        Command(session, "StartLoad", {{"number", "0"}});
        EXPECT_EQ(SessionLoading, session->state);
        return session;
    }
    static void Arrive(Session* session, int segment, const std::string& bytes)
    {
        FetchEvent event(EventType::DATA_ARRIVAL);
        event.data = bytes.data();
        event.length = static_cast<int>(bytes.size());
        event.received = event.length;
        event.contentLength = 1000;
        event.real = true;
        event.segment = segment;
        // As the load's stream counts them.
        for (URLStream* stream : session->loader->requests) {
            if (stream->segment == segment)
                stream->received += event.length;
        }
        session->loader->dispatchEvent(&event);
    }

    std::list<session_fixture::CapturingConnection> connections;
    std::vector<Session*> sessions;
};

TEST_F(KernelWaitTest, WithNothingToDeliverTheLoopSleepsASecondAndThePassRunsOnlyWithWork)
{
    EXPECT_EQ(1000, KernelPassWaitMs(fakeNow));
    EXPECT_FALSE(KernelPassDue(fakeNow));
    job->lastRunMs = fakeNow - 120000;
    EXPECT_EQ(1000, KernelPassWaitMs(fakeNow)) << "a publication never wakes the loop";
    EXPECT_TRUE(KernelPassDue(fakeNow)) << "but a pass that runs publishes";
}

TEST_F(KernelWaitTest, APublicationRetryWakesTheLoopWhenItIsDue)
{
    job->followUp.retryPending = true;
    job->followUp.retryAtMs = fakeNow + 300;
    EXPECT_EQ(300, KernelPassWaitMs(fakeNow));
    EXPECT_FALSE(KernelPassDue(fakeNow));
    fakeNow += 300;
    EXPECT_EQ(0, KernelPassWaitMs(fakeNow));
    EXPECT_TRUE(KernelPassDue(fakeNow));
    // With a player to serve, the sooner of the two.
    fakeNow -= 290;
    Session* session = LoadingSession();
    Arrive(session, 0, std::string(1000, 'a'));
    host->lastTickMs = fakeNow - 10;
    EXPECT_EQ(15, KernelPassWaitMs(fakeNow));
    host->lastTickMs = fakeNow - 25;
    EXPECT_EQ(0, KernelPassWaitMs(fakeNow));
}

TEST_F(KernelWaitTest, ASilentPlayerHearsTheKernelWhenItsHeartbeatFallsDue)
{
    Session* session = NewSession();
    session->playerStamp = fakeNow - 200;
    session->serviceStamp = fakeNow - 200;
    host->lastTickMs = fakeNow - 100;
    EXPECT_FALSE(KernelPassDue(fakeNow));
    EXPECT_EQ(300, KernelPassWaitMs(fakeNow)) << "the loop wakes for the heartbeat";
    session->serviceStamp = fakeNow - 100;
    session->playerStamp = fakeNow - 4990;
    EXPECT_EQ(10, KernelPassWaitMs(fakeNow)) << "and for the silence limit";
    session->playerStamp = fakeNow - 200;
    session->serviceStamp = fakeNow - 200;
    fakeNow += 300;
    EXPECT_EQ(0, KernelPassWaitMs(fakeNow));
    EXPECT_TRUE(KernelPassDue(fakeNow));
    host->sessionManager->Tick(fakeNow);
    EXPECT_EQ(1u, connections.back().Commands().size());
    EXPECT_FALSE(KernelPassDue(fakeNow));
}

TEST_F(KernelWaitTest, BytesToSendKeepThe25MsCadenceFromTheLastPass)
{
    Session* session = LoadingSession();
    Arrive(session, 0, std::string(1000, 'a'));
    host->lastTickMs = fakeNow - 10;
    EXPECT_EQ(15, KernelPassWaitMs(fakeNow)) << "an early wake-up does not restart the 25 ms";
    EXPECT_FALSE(KernelPassDue(fakeNow));
    host->lastTickMs = fakeNow - 25;
    EXPECT_EQ(0, KernelPassWaitMs(fakeNow));
    EXPECT_TRUE(KernelPassDue(fakeNow));
}

TEST_F(KernelWaitTest, ALoadingSessionThatCannotSendDoesNotWakeTheLoop)
{
    Session* session = LoadingSession();
    // Only the session's next heartbeat wakes the loop then.
    const auto heartbeatDue = [session] {
        return std::max(Session::HeartbeatIntervalMs - (fakeNow - session->playerStamp),
                        Session::HeartbeatIntervalMs - (fakeNow - session->serviceStamp));
    };
    EXPECT_EQ(heartbeatDue(), KernelPassWaitMs(fakeNow)) << "nothing has arrived yet";
    // Bytes arrived, but the player does not read what it was sent: once a pass has held the
    // engine back, the loop sleeps.
    Arrive(session, 0, std::string(1000, 'a'));
    connections.back().pending = MaxPendingPlayerBytes + 1;
    EXPECT_EQ(0, KernelPassWaitMs(fakeNow)) << "the engine is to be held back";
    host->sessionManager->Tick(fakeNow);
    fakeNow += 25;
    EXPECT_EQ(heartbeatDue(), KernelPassWaitMs(fakeNow));
    connections.back().pending = 0;
    EXPECT_EQ(0, KernelPassWaitMs(fakeNow)) << "the player caught up";

    // Segment 0 delivered, segment 1 loading and arrived; the player is paused far behind it.
    FetchEvent complete(EventType::FETCH_COMPLETE);
    complete.contentLength = 1000;
    complete.real = true;
    complete.segment = 0;
    session->loader->dispatchEvent(&complete);
    for (int pass = 0; pass < 2; ++pass) {
        host->sessionManager->Tick(fakeNow);
        fakeNow += 25;
    }
    ASSERT_EQ(1, session->queue.current);
    Arrive(session, 1, std::string(1000, 'b'));
    Command(session, "Heartbeat", {{"number", "-15000"}});
    host->lastTickMs = fakeNow - 25;
    EXPECT_EQ(heartbeatDue(), KernelPassWaitMs(fakeNow)) << "segment 1 starts 25 s ahead of the player";
    EXPECT_FALSE(KernelPassDue(fakeNow));
    Command(session, "Heartbeat", {{"number", "-10000"}});
    EXPECT_EQ(0, KernelPassWaitMs(fakeNow)) << "now 20 s ahead: it is sent";
}

TEST_F(KernelWaitTest, PlayersStartingTogetherGetTheirFirstFramesFromOnePass)
{
    Session* first = LoadingSession();
    Arrive(first, 0, std::string(1000, 'a'));
    EXPECT_EQ(0, KernelPassWaitMs(fakeNow));
    Session* second = LoadingSession();
    EXPECT_EQ(10, KernelPassWaitMs(fakeNow)) << "the pass waits for the load that just started";
    EXPECT_FALSE(KernelPassDue(fakeNow));
    fakeNow += 4;
    EXPECT_EQ(6, KernelPassWaitMs(fakeNow));
    Arrive(second, 0, std::string(1000, 'b'));
    EXPECT_EQ(0, KernelPassWaitMs(fakeNow));
    EXPECT_TRUE(KernelPassDue(fakeNow));
    // A load whose first bytes are late holds the pass back no longer than that.
    LoadingSession();
    fakeNow += 10;
    EXPECT_EQ(0, KernelPassWaitMs(fakeNow));
}

struct QuitCase {
    const char* name;
    bool kernelRunning;
    WPARAM wParam;
    bool playerConnected;
    bool destroys;
    bool refusalLogged;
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
    KernelLogCapture log;
    // A connected player has its session from the connection on, silent or not.
    session_fixture::CapturingConnection player;
    SessionManager* sessions = KernelServer::Instance()->sessionHost->sessionManager;
    if (c.playerConnected) {
        ASSERT_TRUE(sessions->CreateSession(4242, &player));
    }
    EXPECT_EQ(0, KernelWndProc(window, WM_COMMAND, c.wParam, 0));
    EXPECT_EQ(c.destroys, IsWindow(window) == FALSE);
    EXPECT_EQ(c.refusalLogged ? 1 : 0, log.Count("quit request refused: 1 player is connected")) << log.Text();
    if (c.playerConnected) {
        sessions->FindSession(4242)->state = SessionClosing;
        sessions->Tick(KernelClock());
        sessions->ConnectionEnded(&player);
        DestroyWindow(window);
    }
    if (c.destroys) {
        MSG message{};
        EXPECT_EQ(FALSE, GetMessageA(&message, nullptr, 0, 0)) << "the loop ends with WM_QUIT";
        EXPECT_EQ(0u, message.wParam);
    }
    CurrentKernel.store(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitCommandTest,
                         ::testing::Values(QuitCase{"IdleKernel", true, 1288, false, true, false},
                                           QuitCase{"SilentPlayerConnected", true, 1288, true, false, true},
                                           QuitCase{"NoKernelYet", false, 1288, false, false, false},
                                           QuitCase{"HighWordSet", true, 1288 | (1u << 16), false, false, false},
                                           QuitCase{"OtherCommand", true, 1287, true, false, false}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return info.param.name; });

}  // namespace
