#include "kernel/player/Session.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/acc/URLStream.h"
#include "kernel/player/RefusalLog.h"
#include "kernel/player/SessionManager.h"
#include "kernel/process/KernelServer.h"
#include "kernel/process/KernelSettings.h"
#include "sockets/BlockPool.h"
#include "tests/kernel/SessionFixture.h"

namespace {

using namespace session_fixture;

class SessionTest : public SessionFixture {};

TEST_F(SessionTest, CommandsBeforeAnyDescriptionAreRefused)
{
    SetMeta(2, 1);
    Run("StartLoad", {"0"});
    EXPECT_EQ(SessionValidate, session->state);
    EXPECT_TRUE(log.Contains("[session=42] session is on validate state, cannot call SetMeta"));
    EXPECT_TRUE(log.Contains("[session=42] session is on validate state, cannot call StartLoad"));
    EXPECT_TRUE(connection.Commands().empty());

    Run("StopLoad");
    EXPECT_EQ(SessionReady, session->state);
    EXPECT_EQ(std::vector<std::string>{Invoke("StopLoadOK", {})}, connection.Commands());
    SetMeta(2, 1);
    EXPECT_TRUE(log.Contains("[session=42] cannot find audioTrack 1"));
}

TEST_F(SessionTest, UnknownCommandsAndWrongArgumentCountsDoNothing)
{
    Run("Bogus", {"1"});
    Run("StopLoad", {"1"});
    Run("Heartbeat");
    EXPECT_EQ(SessionValidate, session->state);
    EXPECT_TRUE(connection.Commands().empty());
}

TEST_F(SessionTest, DescriptionAndChoice)
{
    SetZnb(Resource(3, 10000, 1000));
    EXPECT_EQ(SessionReady, session->state);
    SetMeta(9, 1);
    EXPECT_TRUE(log.Contains("[session=42] cannot find definition 9"));
    Run("StartLoad", {"0"});
    EXPECT_TRUE(log.Contains("cannot call StartLoad, audioTrackIndex=0 definitionIndex=-1"));
    SetMeta(2, 1);
    EXPECT_EQ(0, session->definitionIndex);
    EXPECT_TRUE(log.Contains("[session=42] SetMeta audioTrack=1 definition=2"));

    // A percent-encoded description.
    SetZnb("%7B%22tkl%22%3A%5B%5D%7D");
    EXPECT_TRUE(session->tracks.empty());
    EXPECT_EQ(-1, session->audioTrackIndex);
}

TEST_F(SessionTest, AFailedDescriptionActsLikeAnEmptyOne)
{
    Loading(3, 10000, 1000, 0);
    SetZnb("{not json");
    EXPECT_TRUE(log.Contains("[session=42] error on parsing znb"));
    EXPECT_EQ(SessionReady, session->state);
    EXPECT_EQ(-1, session->audioTrackIndex);
    EXPECT_EQ(-1, session->definitionIndex);
    EXPECT_TRUE(session->queue.segments.empty());
    EXPECT_TRUE(session->loader->requests.empty());
    EXPECT_EQ(nullptr, session->loader->Segments());
    Run("StartLoad", {"0"});
    EXPECT_EQ(SessionReady, session->state);
}

TEST_F(SessionTest, APlusInAnEncodedArgumentIsASpace)
{
    SetZnb("%7B%22tkl%22%3A%5B%7B%22lid%22%3A1%2C%22vs%22%3A%5B%7B%22bid%22%3A2%2C%22vid%22%3A%22a+b%25%22%7D%5D%7D%5D%7D");
    ASSERT_EQ(1u, session->tracks.size());
    ASSERT_EQ(1u, session->tracks[0].streams.size());
    EXPECT_EQ("a b%", session->tracks[0].streams[0].vid);
}

// One track (lid 1) with two streams: bid 2 at /v/N.f4v and bid 3 at /w/N.f4v.
std::string TwoStreams()
{
    std::string v, w;
    for (int i = 0; i < 3; ++i) {
        v += std::string(i ? "," : "") + "{\"l\":\"/v/" + std::to_string(i) + ".f4v\",\"b\":1000,\"d\":10000}";
        w += std::string(i ? "," : "") + "{\"l\":\"/w/" + std::to_string(i) + ".f4v\",\"b\":1000,\"d\":10000}";
    }
    return "{\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"v\",\"fs\":[" + v + "]},{\"bid\":3,\"vid\":\"w\",\"fs\":[" +
           w + "]}]}]}";
}

struct RefusedChoiceCase {
    const char* name;
    int bid;
    int lid;
    const char* meta;
    bool keepsLoading;  // the refused choice is the stream already loading
};

class RefusedChoiceTest : public SessionFixture, public ::testing::WithParamInterface<RefusedChoiceCase> {};

TEST_P(RefusedChoiceTest, NeverDeliversTheStreamLoadedBeforeAsTheNewChoice)
{
    const RefusedChoiceCase& c = GetParam();
    SetZnb(TwoStreams());
    SetMeta(2, 1);
    Run("StartLoad", {"0"});
    ASSERT_EQ(SessionLoading, session->state);
    Arrive(0, true, std::string(500, 'v'), 500, 1000);
    connection.Commands();

    SetMeta(c.bid, c.lid, c.meta);
    Pass();
    if (c.keepsLoading) {
        EXPECT_EQ(SessionLoading, session->state);
        EXPECT_EQ(1u, Frames().size());
        return;
    }
    EXPECT_EQ(SessionReady, session->state);
    EXPECT_TRUE(Frames().empty());
    EXPECT_TRUE(session->queue.segments.empty());
    EXPECT_TRUE(session->loader->requests.empty());
    // Late bytes of the old load go nowhere.
    Arrive(0, true, std::string(500, 'v'), 1000, 1000);
    Pass();
    EXPECT_TRUE(Frames().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedChoiceTest,
                         ::testing::Values(RefusedChoiceCase{"BadMetadataForAnotherStream", 3, 1, "<not xml", false},
                                           RefusedChoiceCase{"UnknownDefinition", 9, 1, "", false},
                                           RefusedChoiceCase{"UnknownAudioTrack", 2, 9, "", false},
                                           RefusedChoiceCase{"BadMetadataForTheSameStream", 2, 1, "<not xml", true}),
                         [](const ::testing::TestParamInfo<RefusedChoiceCase>& info) { return info.param.name; });

TEST_F(SessionTest, AfterARefusedChoiceTheNextStartLoadLoadsThatChoice)
{
    SetZnb(TwoStreams());
    SetMeta(2, 1);
    Run("StartLoad", {"0"});
    SetMeta(3, 1, "<not xml");
    EXPECT_TRUE(log.Contains("[session=42] error on parsing meta"));
    Run("StartLoad", {"10000"});
    ASSERT_EQ(SessionLoading, session->state);
    ASSERT_EQ(1u, session->loader->requests.size());
    EXPECT_NE(std::string::npos, session->loader->requests.front()->url.find("/videos/w/1.f4v?")) << session->loader->requests.front()->url;
}

TEST_F(SessionTest, TheEngineWaitsWhileThePlayerIsBehind)
{
    const int mib = 1024 * 1024;
    Loading(3, 10000, 16 * mib, 0);
    ASSERT_EQ(1u, session->loader->requests.size());
    URLStream* stream = session->loader->requests.front();
    Arrive(0, true, std::string(3 * mib, 'a'), 3 * mib, 16 * mib);
    EXPECT_FALSE(stream->Paused());
    Arrive(0, true, std::string(mib, 'b'), 4 * mib, 16 * mib);
    EXPECT_TRUE(stream->Paused());  // 4 MiB queued

    // Delivered into a connection that the player does not empty: still held here.
    connection.pending = MaxPendingPlayerBytes;
    Pass();
    EXPECT_EQ(1u, Frames().size());
    EXPECT_EQ(0u, QueuedBytes(session->queue));
    ApplyBackPressure(session->loader, fakeNow);
    EXPECT_TRUE(stream->Paused());
    // Between the two marks nothing changes; below the lower one the engine is read again.
    connection.pending = ResumeBacklogBytes;
    ApplyBackPressure(session->loader, fakeNow);
    EXPECT_TRUE(stream->Paused());
    connection.pending = ResumeBacklogBytes - 1;
    ApplyBackPressure(session->loader, fakeNow);
    EXPECT_FALSE(stream->Paused());
}

TEST_F(SessionTest, TheSameChoiceAgainKeepsLoading)
{
    Loading(3, 10000, 1000, 0);
    SetMeta(2, 1);
    EXPECT_EQ(SessionLoading, session->state);
    EXPECT_EQ(1u, session->queue.segments.size());
}

TEST_F(SessionTest, StartLoadWithTextThatIsNoNumberStartsAtZero)
{
    SetZnb(Resource(3, 10000, 1000));
    SetMeta(2, 1);
    InvokeCommand command;
    command.name = "StartLoad";
    command.arguments.push_back({"string", "abc"});
    session->DispatchCommand(command);
    EXPECT_EQ(0, session->startTime);
    EXPECT_EQ(0, session->queue.current);
    EXPECT_EQ(std::vector<std::string>{Invoke("StartLoadOK", {})}, connection.Commands());
}

TEST_F(SessionTest, StartLoadOutsideTheVideoIsRefused)
{
    SetZnb(Resource(3, 10000, 1000));
    SetMeta(2, 1);
    for (const char* time : {"30000", "-1", "999999999"}) {
        Run("StartLoad", {time});
        EXPECT_EQ(SessionReady, session->state) << time;
        EXPECT_TRUE(log.Contains(std::string("[session=42] cannot call StartLoad, startTime=") + time +
                                 " is outside the video"));
    }
    EXPECT_TRUE(connection.Commands().empty());  // never a "StartLoadOK" for data that cannot come
    EXPECT_TRUE(session->loader->requests.empty());

    // While loading, a refused seek leaves the load as it was.
    Run("StartLoad", {"10000"});
    ASSERT_EQ(SessionLoading, session->state);
    EXPECT_EQ(std::vector<std::string>{Invoke("StartLoadOK", {})}, connection.Commands());
    Run("StartLoad", {"30000"});
    EXPECT_EQ(SessionLoading, session->state);
    EXPECT_EQ(1, session->queue.current);
    EXPECT_EQ(1u, session->loader->requests.size());
    EXPECT_TRUE(connection.Commands().empty());
}

TEST_F(SessionTest, DeliversTenSecondsPerPassAndPopsOnlyWhenTheFileIsSent)
{
    Loading(3, 20000, 1000000, 0);
    Arrive(0, true, std::string(300000, 'a'), 300000, 1000000);
    EXPECT_EQ(6000, session->loadedTime);  // 300000 of 1000000 bytes of 20000 ms
    Pass();
    std::vector<DataFrame> frames = Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(std::string("\x01\x00\x04\x93\xE5\x00\x0F\x42\x40\x00", 10), frames[0].head);  // n = 300000
    EXPECT_EQ(300000u, frames[0].bytes.size());
    EXPECT_EQ(300000, session->queue.segments.front().sent);

    Arrive(0, true, std::string(700000, 'b'), 1000000, 1000000);
    Complete(0, true, 1000000);
    Pass();
    frames = Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(500000u, frames[0].bytes.size());  // ten seconds at 50 bytes per ms
    ASSERT_EQ(1u, session->queue.segments.size());
    Pass();
    frames = Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(200000u, frames[0].bytes.size());
    EXPECT_TRUE(session->queue.segments.empty());
    EXPECT_TRUE(log.Contains("[session=42] segment 0 send finish"));
}

TEST_F(SessionTest, MediaGoesToThePlayerAsSharesOfTheBlocksItWasReadInto)
{
    // Segment 0: 20000 bytes of 2 s, so a pass sends all of it; segment 1: 10 s, 1000 a pass.
    SetZnb("{\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"abc\",\"fs\":[{\"l\":\"/v/0.f4v\",\"b\":20000,"
           "\"d\":2000},{\"l\":\"/v/1.f4v\",\"b\":1000,\"d\":10000}]}]}]}");
    SetMeta(2, 1);
    Run("StartLoad", {"0"});
    sockets::BlockPool pool(16400, 4);
    sockets::BlockRef first = pool.Take();
    sockets::BlockRef second = pool.Take();
    const std::string a(16000, 'a'), b(4000, 'b');
    std::copy(a.begin(), a.end(), first.data() + 400);  // after an answer's head, say
    std::copy(b.begin(), b.end(), second.data());
    ArriveIn(0, first, 400, 16000, 16000, 20000);
    ArriveIn(0, second, 0, 4000, 20000, 20000);
    EXPECT_EQ(2u, first.UseCount()) << "the queue holds a share, not a copy";
    connection.sentOutsideBatch = 0;  // the StartLoadOK reply
    Pass();
    EXPECT_EQ((std::vector<const void*>{first.data(), second.data()}), connection.sharedFrom);
    EXPECT_EQ(1, connection.batches);
    EXPECT_EQ(0, connection.sentOutsideBatch) << "the head and the media go out together";
    std::vector<DataFrame> frames = Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_TRUE(frames[0].bytes == a + b);
    EXPECT_EQ(1u, first.UseCount()) << "sent: the queue let go of it";
}

TEST_F(SessionTest, LoadNextAndDeliveryWaitForThePlayer)
{
    Loading(3, 10000, 1000, 0);
    Arrive(0, true, std::string(1000, 'a'), 1000, 1000);
    Complete(0, true, 1000);
    Pass();  // segment 0 delivered; segment 1 (start 10000) follows at once
    EXPECT_EQ(1u, Frames().size());
    Pass();
    EXPECT_EQ(1, session->queue.current);
    Arrive(1, true, std::string(1000, 'b'), 1000, 1000);
    Complete(1, true, 1000);
    Pass();
    ASSERT_EQ(1u, Frames().size());

    // Segment 1 ends at 20000: the next load waits until the player is past 0.
    Run("Heartbeat", {"0"});
    Pass();
    EXPECT_EQ(1, session->queue.current);
    Run("Heartbeat", {"1"});
    Pass();
    EXPECT_EQ(2, session->queue.current);

    // Segment 2 starts at 20000: delivered while it starts no more than 20000 after the player.
    Arrive(2, true, std::string(500, 'c'), 500, 1000);
    Run("Heartbeat", {"-1"});
    Pass();
    EXPECT_TRUE(Frames().empty());
    Run("Heartbeat", {"0"});
    Pass();
    EXPECT_EQ(1u, Frames().size());
}

TEST_F(SessionTest, SegmentPositionsAbove255KeepTheirLowByte)
{
    Loading(300, 1000, 1000, 256500);
    EXPECT_EQ(256, session->queue.current);
    Arrive(256, true, std::string(1000, 'x'), 1000, 1000);
    Pass();
    std::vector<DataFrame> frames = Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(0, frames[0].segment);
}

TEST_F(SessionTest, AStalePrefetchMarksOnlyItsOwnSegment)
{
    Loading(6, 10000, 1000, 30000);  // segment 3
    Arrive(3, true, std::string(1000, 'x'), 1000, 1000);
    Complete(3, true, 1000);
    EXPECT_EQ(4, session->loader->prefetchSegment);
    Pass();  // prefetch of segment 4 starts
    EXPECT_TRUE(session->loader->prefetchRunning);

    // Seek back: segment 1 loads; its completion points the prefetch at 2.
    Run("StartLoad", {"10000"});
    Arrive(1, true, std::string(1000, 'y'), 1000, 1000);
    Complete(1, true, 1000);
    EXPECT_EQ(2, session->loader->prefetchSegment);
    // The old prefetch of segment 4 reports late: only segment 4 counts as loaded.
    Complete(4, false, 1000);
    EXPECT_EQ(0, session->loader->loadedFlags[2]);
    EXPECT_EQ(1, session->loader->loadedFlags[4]);
}

TEST_F(SessionTest, SegmentsWithoutBytesOrDurationStillMakeProgress)
{
    SetZnb(Resource(2, 0, 0));
    SetMeta(2, 1);
    Run("StartLoad", {"0"});
    EXPECT_EQ(SessionReady, session->state);  // a zero-length segment holds no time
    Loading(2, 10000, 0, 0);
    Arrive(0, true, std::string(100, 'z'), 100, 100);
    Pass();
    std::vector<DataFrame> frames = Frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(100u, frames[0].bytes.size());
    Pass();
    EXPECT_TRUE(Frames().empty());  // nothing to send, no empty frame
}

TEST_F(SessionTest, APlayerThatDoesNotReadGetsNoMoreData)
{
    Loading(3, 10000, 1000, 0);
    Arrive(0, true, std::string(1000, 'a'), 1000, 1000);
    connection.pending = MaxPendingPlayerBytes + 1;
    Pass();
    EXPECT_TRUE(Frames().empty());
    connection.pending = 0;
    Pass();
    EXPECT_EQ(1u, Frames().size());
}

TEST_F(SessionTest, AFailedFetchClosesTheSession)
{
    Loading(3, 10000, 1000, 0);
    FetchEvent failed(EventType::FETCH_FAILED);
    failed.real = true;
    failed.segment = 0;
    session->loader->dispatchEvent(&failed);
    EXPECT_EQ(SessionClosing, session->state);
    EXPECT_EQ("service close, cannot load data from acc", session->endReason);
}

// ---- the session pass ----

class SessionPassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeNow = 1000;
        SetKernelClock(FakeClock);
        RefusalLog::Reset();
    }
    void TearDown() override { SetKernelClock(nullptr); }

    KernelLogCapture log;
    SessionManager manager{nullptr};
};

TEST_F(SessionPassTest, HeartbeatsFollowThePlayersSilence)
{
    CapturingConnection connection;
    ASSERT_TRUE(manager.CreateSession(7, &connection));
    const std::string heartbeat = Invoke("Heartbeat", {"-1", "-1"});
    manager.Tick(1499);
    EXPECT_TRUE(connection.Commands().empty());
    manager.Tick(1500);
    EXPECT_EQ(std::vector<std::string>{heartbeat}, connection.Commands());
    manager.Tick(1999);
    EXPECT_TRUE(connection.Commands().empty());
    manager.Tick(2000);
    EXPECT_EQ(std::vector<std::string>{heartbeat}, connection.Commands());
    manager.Tick(5999);
    EXPECT_EQ(1, manager.SessionCount());
    EXPECT_FALSE(connection.closed);
    manager.Tick(6000);
    EXPECT_EQ(0, manager.SessionCount());
    EXPECT_TRUE(log.Contains("[end session 7 reason='service close, heartbeat timeout']"));
    // The connection stays open without a session, however long; it is closed only for room.
    manager.Tick(600000);
    EXPECT_FALSE(connection.closed);
    EXPECT_EQ(1u, manager.LeftConnectionCount());
    EXPECT_TRUE(manager.CloseOldestLeftConnection());
    EXPECT_TRUE(connection.closed);
    EXPECT_FALSE(manager.CloseOldestLeftConnection());
}

TEST_F(SessionPassTest, LeftConnectionsAreClosedOldestFirstAndForgottenWhenTheyEnd)
{
    CapturingConnection connections[3];
    for (int i = 0; i < 3; ++i) {
        fakeNow = 1000 + i;
        ASSERT_TRUE(manager.CreateSession(i + 1, &connections[i]));
        manager.FindSession(i + 1)->state = SessionClosing;
        manager.Tick(fakeNow);
    }
    EXPECT_EQ(3u, manager.LeftConnectionCount());
    manager.ConnectionEnded(&connections[0]);  // the player went away by itself
    EXPECT_TRUE(manager.CloseOldestLeftConnection());
    EXPECT_FALSE(connections[0].closed);
    EXPECT_TRUE(connections[1].closed);
    EXPECT_FALSE(connections[2].closed);
    EXPECT_EQ(1u, manager.LeftConnectionCount());
}

// A connection that notes whether the session holds its reading. Apart from that hold, the test
// stops its reading as too much output would, and it counts how long it was not read.
class HoldingConnection : public CapturingConnection {
public:
    void HoldReading(bool held) override
    {
        this->held = held;
        Update();
    }
    void StopForOutput(bool stop)
    {
        output = stop;
        Update();
    }
    bool ReadingHeld() const override { return held; }
    bool ReadingStopped() const override { return held || output; }
    long long HeldMs(int now) const override { return total + (stopped ? now - since : 0); }
    bool held = false;

private:
    void Update()
    {
        if (ReadingStopped() && !stopped)
            since = fakeNow;
        if (!ReadingStopped() && stopped)
            total += fakeNow - since;
        stopped = ReadingStopped();
    }
    bool output = false;
    bool stopped = false;
    int since = 0;
    long long total = 0;
};

TEST_F(SessionPassTest, CommandBytesBeyondTheCreditHoldReadingUntilItIsBack)
{
    HoldingConnection connection;
    ASSERT_TRUE(manager.CreateSession(7, &connection));
    Session* session = manager.FindSession(7);
    // A description, its metadata and a definition switch, each as large as a packet may be, and
    // the small commands around them.
    const size_t largest = static_cast<size_t>(MaxPacketBytes() - 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(session->ChargeCommandBytes(largest, fakeNow)) << i;
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(session->ChargeCommandBytes(100, fakeNow)) << i;
    EXPECT_FALSE(session->ChargeCommandBytes(largest, fakeNow));
    connection.HoldReading(true);
    const long long owed = -session->commandCredit;
    const int backMs = static_cast<int>(owed * 1000 / Session::CommandBytesPerSecond);
    EXPECT_TRUE(manager.PendingWork(fakeNow).any);
    fakeNow += backMs - 10;
    manager.Tick(fakeNow);
    EXPECT_TRUE(connection.held);
    fakeNow += 20;
    manager.Tick(fakeNow);
    EXPECT_FALSE(connection.held);
}

TEST_F(SessionPassTest, TimeTheKernelHoldsReadingIsNotThePlayersSilence)
{
    HoldingConnection connection;
    ASSERT_TRUE(manager.CreateSession(7, &connection));
    Session* session = manager.FindSession(7);
    InvokeCommand beat;
    ASSERT_TRUE(ParseInvokeXml(Invoke("Heartbeat", {"5"}), beat));
    fakeNow = 1400;
    session->DispatchCommand(beat);
    // Not read from 1500 to 9500 (its output waits): longer than the silence limit, and no
    // heartbeat from the kernel.
    fakeNow = 1500;
    connection.StopForOutput(true);
    for (; fakeNow < 9500; fakeNow += 100) {
        manager.Tick(fakeNow);
        EXPECT_EQ(SessionManager::Work().dueMs, manager.PendingWork(fakeNow).dueMs) << fakeNow;
    }
    EXPECT_TRUE(connection.Commands().empty());
    ASSERT_EQ(1, manager.SessionCount());
    connection.StopForOutput(false);
    // 100 ms of silence before the hold count, the 8 s held do not.
    manager.Tick(9899);
    EXPECT_TRUE(connection.Commands().empty());
    EXPECT_EQ(1, manager.PendingWork(9899).dueMs);
    manager.Tick(9900);
    EXPECT_EQ(std::vector<std::string>{Invoke("Heartbeat", {"-1", "-1"})}, connection.Commands());
    // A heartbeat that was waiting behind the hold restarts the silence.
    fakeNow = 10000;
    session->DispatchCommand(beat);
    manager.Tick(14999);
    EXPECT_EQ(1, manager.SessionCount());
    manager.Tick(15000);
    EXPECT_EQ(0, manager.SessionCount());
    EXPECT_TRUE(log.Contains("[end session 7 reason='service close, heartbeat timeout']"));
}

TEST_F(SessionPassTest, CommandLinesOfAFloodAreLimitedWithACountOfTheLeftOut)
{
    CapturingConnection connection;
    ASSERT_TRUE(manager.CreateSession(7, &connection));
    Session* session = manager.FindSession(7);
    InvokeCommand beat;
    ASSERT_TRUE(ParseInvokeXml(Invoke("Heartbeat", {"5"}), beat));
    for (int i = 0; i < 1000; ++i)
        session->DispatchCommand(beat);
    EXPECT_EQ(CommandLog::LinesPerWindow, log.Count("player heartbeat"));
    EXPECT_EQ(1000 - CommandLog::LinesPerWindow, session->commandLog.LeftOut());
    fakeNow += CommandLog::WindowMs;
    session->DispatchCommand(beat);
    EXPECT_TRUE(log.Contains("[session=7] 950 command lines were left out"));
    EXPECT_EQ(CommandLog::LinesPerWindow + 1, log.Count("player heartbeat"));
}

TEST_F(SessionPassTest, APlayerThatBeatsEvery300MsHearsNothing)
{
    CapturingConnection connection;
    ASSERT_TRUE(manager.CreateSession(7, &connection));
    Session* session = manager.FindSession(7);
    for (fakeNow = 1000; fakeNow < 20000; fakeNow += 100) {
        if (fakeNow % 300 == 100) {
            InvokeCommand beat;
            ASSERT_TRUE(ParseInvokeXml(Invoke("Heartbeat", {"5"}), beat));
            session->DispatchCommand(beat);
        }
        manager.Tick(fakeNow);
    }
    EXPECT_TRUE(connection.Commands().empty());
    EXPECT_EQ(1, manager.SessionCount());
}

// A connection with a heartbeat that arrived while the kernel thread was busy and is still unread.
class LateHeartbeatConnection : public CapturingConnection {
public:
    void ReadPendingInput() override
    {
        ++reads;
        if (session == nullptr)
            return;
        InvokeCommand beat;
        ASSERT_TRUE(ParseInvokeXml(Invoke("Heartbeat", {"5"}), beat));
        session->DispatchCommand(beat);
        session = nullptr;
    }
    Session* session = nullptr;
    int reads = 0;
};

TEST_F(SessionPassTest, AHeartbeatOrATimeoutIsJudgedAfterThePendingInputWasRead)
{
    LateHeartbeatConnection connection;
    ASSERT_TRUE(manager.CreateSession(7, &connection));
    connection.session = manager.FindSession(7);
    manager.Tick(1499);
    EXPECT_EQ(0, connection.reads);  // nothing to judge yet
    // The kernel's heartbeat is due, but the player's was waiting: no heartbeat goes out.
    fakeNow = 1500;
    manager.Tick(1500);
    EXPECT_EQ(1, connection.reads);
    EXPECT_TRUE(connection.Commands().empty());
    // With nothing more waiting, the silence is the player's.
    manager.Tick(2000);
    EXPECT_EQ(2, connection.reads);
    EXPECT_EQ(std::vector<std::string>{Invoke("Heartbeat", {"-1", "-1"})}, connection.Commands());
    manager.Tick(6499);
    EXPECT_EQ(1, manager.SessionCount());
    manager.Tick(6500);
    EXPECT_EQ(0, manager.SessionCount());
    EXPECT_TRUE(log.Contains("[end session 7 reason='service close, heartbeat timeout']"));
}

// A connection whose sends fail with an exception.
class ThrowingConnection : public CapturingConnection {
public:
    void SendToPlayer(const char*, size_t) override { throw std::runtime_error("send failed"); }
};

TEST_F(SessionPassTest, AnExceptionEndsOnlyItsOwnSession)
{
    CapturingConnection good;
    ThrowingConnection bad;
    ASSERT_TRUE(manager.CreateSession(1, &bad));
    ASSERT_TRUE(manager.CreateSession(2, &good));
    manager.Tick(1500);  // both owe the player a heartbeat
    EXPECT_EQ(1, manager.SessionCount());
    EXPECT_EQ(nullptr, manager.FindSession(1));
    EXPECT_FALSE(bad.closed);  // left open without its session
    EXPECT_EQ(1u, good.Commands().size());
    EXPECT_TRUE(log.Contains("[session=1] exception in session pass: send failed"));
    EXPECT_TRUE(log.Contains("[end session 1 reason='service close, internal error']"));
}

TEST_F(SessionPassTest, AnEighthSessionIsRefusedAndAKeyIsUsedOnce)
{
    CapturingConnection connections[8];
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(manager.CreateSession(i + 1, &connections[i]));
        manager.FindSession(i + 1)->heardFrom = true;
    }
    fakeNow += 60000;
    EXPECT_FALSE(manager.CreateSession(8, &connections[7]));
    EXPECT_TRUE(log.Contains("achieve to max session count"));
    EXPECT_EQ(7, manager.SessionCount());
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(connections[i].closed) << i;
    EXPECT_FALSE(manager.CreateSession(7, &connections[7])) << "a key with a session";
}

// Seven sessions made at 1000 + 10 i; the player of each listed one has spoken.
struct FullSessionsCase {
    const char* name;
    std::vector<int> spoken;
    std::vector<int> closing;
    int at;       // clock of the eighth connection
    int replaced;  // the key whose session gives its place, 0 for a refusal
    const char* reason;
};

class FullSessionsTest : public SessionPassTest, public ::testing::WithParamInterface<FullSessionsCase> {};

TEST_P(FullSessionsTest, AnEighthConnectionTakesTheLongestMutePlaceOrIsRefused)
{
    const FullSessionsCase& c = GetParam();
    CapturingConnection connections[8];
    for (int i = 0; i < 7; ++i) {
        fakeNow = 1000 + 10 * i;
        ASSERT_TRUE(manager.CreateSession(i + 1, &connections[i]));
    }
    for (int key : c.spoken)
        manager.FindSession(key)->heardFrom = true;
    for (int key : c.closing)
        manager.FindSession(key)->state = SessionClosing;
    fakeNow = c.at;
    EXPECT_EQ(c.replaced != 0, manager.CreateSession(8, &connections[7]));
    EXPECT_EQ(c.replaced == 0, log.Contains("achieve to max session count"));
    EXPECT_EQ(c.replaced != 0, manager.FindSession(8) != nullptr);
    EXPECT_EQ(7, manager.SessionCount());
    for (int key = 1; key <= 7; ++key) {
        const bool gone = key == c.replaced;
        EXPECT_EQ(gone, manager.FindSession(key) == nullptr) << key;
        // A mute connection is closed with its session; a closing one is left as it ends.
        EXPECT_EQ(gone && c.closing.empty(), connections[key - 1].closed) << key;
    }
    if (c.replaced != 0) {
        EXPECT_TRUE(log.Contains("[end session " + std::to_string(c.replaced) + " reason='" + c.reason + "']"))
            << log.Text();
    }
}

const char* const MuteReason = "service close, no byte from the player while the sessions were full";

const FullSessionsCase fullSessionsCases[] = {
    {"AllMuteTooBriefly", {}, {}, 1000 + Session::MuteSessionMs - 1, 0, ""},
    {"AllMuteTheFirstLongEnough", {}, {}, 1000 + Session::MuteSessionMs, 1, MuteReason},
    {"TheLongestMuteOneGoes", {1, 2}, {}, 60000, 3, MuteReason},
    {"AllSpoken", {1, 2, 3, 4, 5, 6, 7}, {}, 60000, 0, ""},
    {"AClosingOneGoesFirst", {1, 2, 3, 4, 5, 6}, {6}, 1000, 6, "player close"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FullSessionsTest, ::testing::ValuesIn(fullSessionsCases),
                         [](const ::testing::TestParamInfo<FullSessionsCase>& info) { return info.param.name; });

}  // namespace
