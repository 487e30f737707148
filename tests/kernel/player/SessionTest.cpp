#include "kernel/player/Session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/acc/AccCommunication.h"
#include "kernel/events/Event.h"
#include "kernel/media/SegmentLoading.h"
#include "kernel/player/InvokeXml.h"
#include "kernel/player/ListenerPair.h"
#include "kernel/player/PlayerConnection.h"
#include "kernel/player/SessionManager.h"
#include "kernel/process/KernelClock.h"
#include "kernel/process/KernelServer.h"
#include "support/LoopbackClient.h"
#include "tests/kernel/KernelLogCapture.h"

namespace {

int fakeNow = 0;
int FakeClock() { return fakeNow; }

uint32_t BigEndian32(const std::string& bytes, size_t at)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

struct DataFrame {
    int fileLength;
    int segment;
    std::string bytes;
    std::string head;
};

// Keeps what the session sends and splits it into command and data frames.
class CapturingConnection : public PlayerConnection {
public:
    void SendToPlayer(const char* bytes, size_t count) override { sent.append(bytes, count); }
    size_t PendingOutput() const override { return pending; }
    void ClosePlayer() override { closed = true; }

    // Everything sent so far, parsed; the bytes are consumed.
    void Parse(std::vector<std::string>& commands, std::vector<DataFrame>& frames)
    {
        size_t pos = 0;
        while (pos + 5 <= sent.size()) {
            const uint32_t length = BigEndian32(sent, pos + 1);
            if (sent[pos] == 0) {
                commands.push_back(sent.substr(pos + 9, length - 4));
                pos += 5 + length;
            } else {
                DataFrame frame;
                frame.head = sent.substr(pos, 10);
                frame.fileLength = static_cast<int>(BigEndian32(sent, pos + 5));
                frame.segment = static_cast<unsigned char>(sent[pos + 9]);
                frame.bytes = sent.substr(pos + 10, length - 5);
                frames.push_back(frame);
                pos += 5 + length;
            }
        }
        sent.erase(0, pos);
    }
    std::vector<std::string> Commands()
    {
        std::vector<std::string> commands;
        std::vector<DataFrame> frames;
        Parse(commands, frames);
        return commands;
    }

    std::string sent;
    size_t pending = 0;
    bool closed = false;
};

std::string Invoke(const std::string& name, const std::vector<std::string>& numbers)
{
    InvokeCommand command;
    command.name = name;
    for (const std::string& n : numbers)
        command.arguments.push_back({"number", n});
    return BuildInvokeXml(command);
}

// A resource of one track (lid 1) with one stream (bid 2) of the given segments.
std::string Resource(int count, int duration, int bytes)
{
    std::string fs;
    for (int i = 0; i < count; ++i)
        fs += std::string(i ? "," : "") + "{\"l\":\"/v/" + std::to_string(i) + ".f4v\",\"b\":" + std::to_string(bytes) +
              ",\"d\":" + std::to_string(duration) + "}";
    return "{\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"abc\",\"fs\":[" + fs + "]}]}]}";
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeNow = 1000;
        SetKernelClock(FakeClock);
        // Fetches go to a port where nothing listens; the tests raise the loader's events themselves.
        EnginePort = testing_support::FreeLoopbackPort();
        session.reset(new Session(42, &connection));
    }
    void TearDown() override
    {
        session.reset();
        SetKernelClock(nullptr);
    }

    void Run(const std::string& name, const std::vector<std::string>& numbers = {})
    {
        InvokeCommand command;
        ASSERT_TRUE(ParseInvokeXml(Invoke(name, numbers), command));
        session->DispatchCommand(command);
    }
    void SetZnb(const std::string& json)
    {
        InvokeCommand command;
        command.name = "SetZNB";
        command.arguments.push_back({"string", json});
        session->DispatchCommand(command);
    }
    void SetMeta(int bid, int lid)
    {
        InvokeCommand command;
        command.name = "SetMeta";
        command.arguments = {{"number", std::to_string(bid)}, {"number", std::to_string(lid)}, {"string", ""}};
        session->DispatchCommand(command);
    }
    void Loading(int count, int duration, int bytes, int startAt)
    {
        SetZnb(Resource(count, duration, bytes));
        SetMeta(2, 1);
        Run("StartLoad", {std::to_string(startAt)});
        ASSERT_EQ(SessionLoading, session->state);
    }
    // Raises what a fetch of the given segment reports.
    void Arrive(int segment, bool real, const std::string& bytes, int received, int contentLength)
    {
        FetchEvent event(EventType::DATA_ARRIVAL);
        event.data = bytes.data();
        event.length = static_cast<int>(bytes.size());
        event.received = received;
        event.contentLength = contentLength;
        event.real = real;
        event.segment = segment;
        session->loader->dispatchEvent(&event);
    }
    void Complete(int segment, bool real, int contentLength)
    {
        FetchEvent event(EventType::FETCH_COMPLETE);
        event.contentLength = contentLength;
        event.real = real;
        event.segment = segment;
        session->loader->dispatchEvent(&event);
    }
    std::vector<DataFrame> Frames()
    {
        std::vector<std::string> commands;
        std::vector<DataFrame> frames;
        connection.Parse(commands, frames);
        return frames;
    }
    void Pass()
    {
        VirtualLoadNext(session->loader);
        LoadNext(session->loader);
        SendData(session->dataWriter);
    }

    KernelLogCapture log;
    CapturingConnection connection;
    std::unique_ptr<Session> session;
};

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

TEST_F(SessionTest, StartLoadOutsideTheVideoLeavesNothingLoading)
{
    Loading(3, 10000, 1000, 30000);
    EXPECT_EQ(-1, session->queue.current);
    EXPECT_FALSE(session->queue.loading);
    fakeNow += 100;
    Pass();
    EXPECT_TRUE(session->queue.segments.empty());
    EXPECT_TRUE(session->loader->requests.empty());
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
    Loading(2, 0, 0, 0);
    EXPECT_EQ(-1, session->queue.current);  // a zero-length segment holds no time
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
    EXPECT_TRUE(connection.closed);
    EXPECT_TRUE(log.Contains("[end session 7 reason='service close, heartbeat timeout']"));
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
    EXPECT_TRUE(bad.closed);
    EXPECT_EQ(1u, good.Commands().size());
    EXPECT_TRUE(log.Contains("[session=1] exception in session pass: send failed"));
    EXPECT_TRUE(log.Contains("[end session 1 reason='service close, internal error']"));
}

TEST_F(SessionPassTest, AnEighthSessionIsRefusedAndAKeyIsUsedOnce)
{
    CapturingConnection connections[8];
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(manager.CreateSession(i + 1, &connections[i]));
    EXPECT_FALSE(manager.CreateSession(8, &connections[7]));
    EXPECT_TRUE(log.Contains("achieve to max session count"));
    EXPECT_EQ(7, manager.SessionCount());
    Session* first = manager.FindSession(1);
    first->state = SessionClosing;
    manager.Tick(1100);
    EXPECT_TRUE(log.Contains("[end session 1 reason='player close']"));
    EXPECT_TRUE(manager.CreateSession(8, &connections[7]));
    EXPECT_FALSE(manager.CreateSession(8, &connections[7]));
}

}  // namespace
