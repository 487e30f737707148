#include "kernel/acc/AccCommunication.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/acc/URLStream.h"
#include "kernel/events/Event.h"
#include "kernel/player/ListenerPair.h"
#include "kernel/player/PlayerConnection.h"
#include "kernel/player/Session.h"
#include "kernel/process/KernelClock.h"
#include "kernel/process/KernelServer.h"
#include "kernel/process/RemoveableSocketHandler.h"
#include "kernel/process/SocketHandlerGuard.h"
#include "support/LoopbackClient.h"
#include "support/OneShotHttpServer.h"
#include "tests/kernel/KernelLogCapture.h"

using testing_support::OneShotHttpServer;

namespace {

int fakeNow = 0;
int FakeClock() { return fakeNow; }

class NullConnection : public PlayerConnection {
public:
    void SendToPlayer(const char*, size_t) override {}
    size_t PendingOutput() const override { return 0; }
    void ClosePlayer() override {}
};

// Notes the events the loader raises, in order. How the network splits the body varies, so a run
// of "dataArrival" events is noted as one line with its total; each event's count is checked.
class FetchRecorder : public EventListener {
public:
    void OnEvent(Event* event)
    {
        FetchEvent* e = static_cast<FetchEvent*>(event);
        std::string line = e->type + " seg=" + std::to_string(e->segment) + " real=" + std::to_string(e->real);
        if (e->type == EventType::DATA_ARRIVAL) {
            EXPECT_EQ(static_cast<int>(bytes.size()) + e->length, e->received);
            bytes.append(e->data, static_cast<size_t>(e->length));
            line += " received=" + std::to_string(e->received);
            if (!events.empty() && lastWasData)
                events.pop_back();
        }
        lastWasData = e->type == EventType::DATA_ARRIVAL;
        if (e->type != EventType::FETCH_FAILED)
            line += " total=" + std::to_string(e->contentLength);
        events.push_back(line);
        if (e->type != EventType::DATA_ARRIVAL)
            ++terminal;
    }
    std::vector<std::string> events;
    std::string bytes;
    int terminal = 0;
    bool lastWasData = false;
};

class EngineFetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeNow = 1000;
        SetKernelClock(FakeClock);
        session.reset(new Session(3, &connection));
        for (const std::string& type : {EventType::DATA_ARRIVAL, EventType::FETCH_COMPLETE, EventType::FETCH_FAILED})
            session->loader->addEventListener(type, &recorder, MakeEventCallback(&FetchRecorder::OnEvent));
        // Streams let go by earlier tests leave at the handler's next passes.
        for (int i = 0; i < 3; ++i)
            SocketHandlerGuard::Instance().Select(0, 0);
        baseline = GlobalCount();
    }
    void TearDown() override
    {
        session.reset();
        // Every stream is let go and freed once the handler is done with it.
        Pump([this] { return GlobalCount() == baseline; });
        EXPECT_EQ(baseline, GlobalCount());
        SetKernelClock(nullptr);
    }

    static size_t GlobalCount();
    bool Pump(const std::function<bool()>& done)
    {
        return testing_support::PumpUntil([] { SocketHandlerGuard::Instance().Select(0, 5000); }, done);
    }
    FetchRequest Request(bool real = true, int start = 0)
    {
        FetchRequest request;
        request.real = real;
        request.start = start;
        request.state = real ? 1 : 0;
        request.link = "/v/0.f4v";
        request.vid = "abc";
        request.segment = 0;
        return request;
    }

    KernelLogCapture log;
    NullConnection connection;
    std::unique_ptr<Session> session;
    FetchRecorder recorder;
    size_t baseline = 0;
};

size_t EngineFetchTest::GlobalCount() { return GlobalSocketHandler.GetCount(); }

struct AnswerCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> events;
};

class EngineAnswerTest : public EngineFetchTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(EngineAnswerTest, TurnsTheAnswerIntoLoaderEvents)
{
    OneShotHttpServer server(GetParam().pieces);
    EnginePort = server.port();
    RequestSegment(Request(), session->loader);
    EXPECT_TRUE(Pump([this] { return recorder.terminal > 0; }));
    EXPECT_EQ(GetParam().events, recorder.events);
    EXPECT_TRUE(session->loader->requests.empty());
    std::string body;
    for (size_t i = 0; i < GetParam().pieces.size(); ++i)
        body += GetParam().pieces[i];
    EXPECT_THAT(body, testing::HasSubstr(recorder.bytes));
    EXPECT_EQ(0u, server.request.rfind("GET /videos/v/0.f4v?source=vexa&vid=abc&state=1&start=0 HTTP/1.1\r\n", 0))
        << server.request;
}

const std::string Head3000 = "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineAnswerTest,
    ::testing::Values(
        AnswerCase{"BlocksArrivingSplit",
                   {Head3000 + std::string(1000, 'a'), std::string(1500, 'b'), std::string(500, 'c')},
                   {"dataArrival seg=0 real=1 received=3000 total=3000", "fetchComplete seg=0 real=1 total=3000"}},
        AnswerCase{"ContentLengthZero", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, {"fetchFailed seg=0 real=1"}},
        AnswerCase{"NotFoundWithABody", {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
                   {"fetchFailed seg=0 real=1"}},
        AnswerCase{"NoLength", {"HTTP/1.1 200 OK\r\n\r\nabc"}, {"fetchFailed seg=0 real=1"}},
        AnswerCase{"BytesBeyondTheLengthDropped", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabc"},
                   {"dataArrival seg=0 real=1 received=2 total=2", "fetchComplete seg=0 real=1 total=2"}},
        // Chunked framing wins over the length, and delivery needs a length: refused, never the
        // chunk framing taken for media.
        AnswerCase{"ChunkedWithALength",
                   {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
                   {"fetchFailed seg=0 real=1"}},
        AnswerCase{"ConflictingLengths", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc"},
                   {"fetchFailed seg=0 real=1"}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST_F(EngineFetchTest, ARefusedConnectionFails)
{
    EnginePort = testing_support::FreeLoopbackPort();
    RequestSegment(Request(false), session->loader);
    EXPECT_TRUE(Pump([this] { return recorder.terminal > 0; }));
    EXPECT_EQ(std::vector<std::string>{"fetchFailed seg=0 real=0"}, recorder.events);
}

TEST_F(EngineFetchTest, AStoppedFetchReportsNothingMore)
{
    OneShotHttpServer server({Head3000 + std::string(1000, 'a'), std::string(1000, 'b'), std::string(1000, 'c')});
    EnginePort = server.port();
    RequestSegment(Request(), session->loader);
    ASSERT_TRUE(Pump([this] { return !recorder.events.empty(); }));
    StopAllRequests(session->loader);
    EXPECT_TRUE(session->loader->requests.empty());
    const size_t seen = recorder.events.size();
    Pump([this] { return GlobalCount() == baseline; });
    EXPECT_EQ(seen, recorder.events.size());
    StopAllRequests(session->loader);  // on an empty list: nothing
}

TEST_F(EngineFetchTest, AFetchWithNoByteForThreeMinutesFails)
{
    // A peer that takes the connection and never answers.
    int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(silent, 4);
    socklen_t length = sizeof addr;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &length);
    EnginePort = ntohs(addr.sin_port);

    RequestSegment(Request(), session->loader);
    for (int i = 0; i < 10; ++i)
        SocketHandlerGuard::Instance().Select(0, 5000);
    CheckRequestTimeouts(session->loader, 1000 + URLStream::FetchIdleLimitMs - 1);
    EXPECT_TRUE(recorder.events.empty());
    CheckRequestTimeouts(session->loader, 1000 + URLStream::FetchIdleLimitMs);
    EXPECT_EQ(std::vector<std::string>{"fetchFailed seg=0 real=1"}, recorder.events);
    EXPECT_TRUE(session->loader->requests.empty());
    Pump([this] { return GlobalCount() == baseline; });
    ::close(silent);
}

// An engine the test drives by hand: it takes the connection, and the test writes the answer.
class ManualEngine {
public:
    ManualEngine()
    {
        // Non-blocking: a test asks for the kernel's connection between the handler's passes.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 4);
        socklen_t length = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
        port = ntohs(addr.sin_port);
    }
    ~ManualEngine()
    {
        if (peer_ >= 0)
            ::close(peer_);
        ::close(listener_);
    }
    // Takes the kernel's connection (once it is in the backlog).
    bool Accept()
    {
        if (peer_ >= 0)
            ::close(peer_);
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return peer_ >= 0;
    }
    void Send(const std::string& bytes) { ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Ends the connection taken last.
    void Close()
    {
        ::close(peer_);
        peer_ = -1;
    }
    // Reads what the kernel sent on the connection taken last; true once its request head is in.
    bool ReadRequest(std::string* request)
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            request->append(buffer, static_cast<size_t>(n));
        return request->find("\r\n\r\n") != std::string::npos;
    }

    int port = 0;

private:
    int listener_ = -1;
    int peer_ = -1;
};

// An engine sending its answer in equal steps of the injected clock, after the head at 1000 ms,
// possibly pausing once in the middle.
struct RateCase {
    const char* name;
    int contentLength;
    int firstBurst;  // body bytes sent with the head
    int stepBytes;
    int stepMs;
    int pauseAfterBytes;  // once this many body bytes were sent, nothing comes for pauseMs
    int pauseMs;
    // Empty: the answer completes. Else the reason it is cut for, no earlier than cutFromMs on
    // the clock and no later than cutByMs.
    const char* cutReason;
    int cutFromMs;
    int cutByMs;
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

class EngineFetchRateTest : public EngineFetchTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(EngineFetchRateTest, ASteadySlowOrPausingEngineEndsItsAnswerAndATrickleIsCut)
{
    const RateCase& c = GetParam();
    const bool completes = std::string(c.cutReason).empty();
    ManualEngine engine;
    EnginePort = engine.port;
    RequestSegment(Request(), session->loader);
    ASSERT_TRUE(Pump([&] { return engine.Accept(); }));
    engine.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.contentLength) + "\r\n\r\n" +
                std::string(static_cast<size_t>(c.firstBurst), 'x'));
    int sent = c.firstBurst;
    if (sent > 0) {
        ASSERT_TRUE(Pump([&] { return recorder.bytes.size() == static_cast<size_t>(sent); }));
    }
    bool paused = false;
    // Each step: the clock moves, the step's bytes arrive, and the pass checks the limits; during
    // the pause the pass checks them every second.
    while (!session->loader->requests.empty() && sent < c.contentLength) {
        if (!paused && c.pauseMs > 0 && sent >= c.pauseAfterBytes) {
            paused = true;
            const int resumeAt = fakeNow + c.pauseMs;
            while (!session->loader->requests.empty() && fakeNow < resumeAt) {
                fakeNow = std::min(fakeNow + 1000, resumeAt);
                CheckRequestTimeouts(session->loader, fakeNow);
            }
            continue;
        }
        fakeNow += c.stepMs;
        const int step = std::min(c.stepBytes, c.contentLength - sent);
        engine.Send(std::string(static_cast<size_t>(step), 'x'));
        sent += step;
        ASSERT_TRUE(Pump([&] { return recorder.bytes.size() == static_cast<size_t>(sent); })) << "at " << fakeNow;
        CheckRequestTimeouts(session->loader, fakeNow);
    }
    if (completes) {
        EXPECT_EQ("fetchComplete seg=0 real=1 total=" + std::to_string(c.contentLength), recorder.events.back());
        EXPECT_EQ(static_cast<size_t>(c.contentLength), recorder.bytes.size());
        // It took far longer than the old 30 s limits would have let it.
        EXPECT_GT(fakeNow - 1000, 30000 + c.contentLength / 32);
    } else {
        EXPECT_EQ("fetchFailed seg=0 real=1", recorder.events.back());
        EXPECT_GE(fakeNow, c.cutFromMs);
        EXPECT_LE(fakeNow, c.cutByMs);
        EXPECT_TRUE(log.Contains(std::string("[session=3] segment 0: ") + c.cutReason)) << log.Text();
    }
    EXPECT_TRUE(session->loader->requests.empty());
}

constexpr const char* Completes = "";
constexpr const char* TooSlow = "the engine's answer came too slowly";
constexpr const char* Silent = "no byte from the engine for too long";

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineFetchRateTest,
    ::testing::Values(
        // 300 s of a 200 kbit/s segment at playback speed.
        RateCase{"PlaybackSpeedLowBitrate", 7500000, 0, 25000, 1000, 0, 0, Completes, 0, 0},
        // 2 KiB/s, twice the floor, for eight minutes.
        RateCase{"SteadyTwoKiBPerSecond", 1000000, 0, 4096, 2000, 0, 0, Completes, 0, 0},
        // An engine waiting on its peers for two minutes in the middle of a segment goes on.
        RateCase{"TwoMinutePauseAtPlaybackSpeed", 7500000, 0, 25000, 1000, 1000000, 120000, Completes, 0, 0},
        RateCase{"TwoMinutePauseOfASlowEngine", 1000000, 0, 4096, 2000, 300000, 120000, Completes, 0, 0},
        // Three minutes without a byte: cut right then, whatever came before.
        RateCase{"ThreeMinutesSilentMidSegment", 3000000, 0, 25000, 1000, 1000000, 200000, Silent,
                 1000 + 40000 + 180000, 1000 + 40000 + 180000},
        // Half the floor from the start: cut once five minutes of it have been seen.
        RateCase{"TrickleFromTheStart", 1000000, 0, 512, 1000, 0, 0, TooSlow, 1000 + 300000, 1000 + 301000},
        // A burst, then a trickle: cut once the burst has left the window.
        RateCase{"BurstThenTrickle", 1000000, 400000, 256, 1000, 0, 0, TooSlow, 1000 + 300000, 1000 + 302000}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

// An engine that lets go of its answer part way: each connection's answer, and what becomes of
// its connection after it.
struct Piece {
    std::string expectedStart;  // the "start" the kernel asks this connection for
    std::string answer;
    bool closeAfter;  // the engine ends the connection after the answer
};

struct CutCase {
    const char* name;
    bool real;
    std::vector<Piece> pieces;
    std::vector<std::string> events;
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class EngineCutAnswerTest : public EngineFetchTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(EngineCutAnswerTest, TheRestIsAskedForFromWhereTheAnswerEnded)
{
    const CutCase& c = GetParam();
    ManualEngine engine;
    EnginePort = engine.port;
    RequestSegment(Request(c.real), session->loader);
    std::string body;
    for (const Piece& piece : c.pieces) {
        ASSERT_TRUE(Pump([&] { return engine.Accept(); })) << "the kernel asked again for start=" << piece.expectedStart;
        std::string request;
        ASSERT_TRUE(Pump([&] { return engine.ReadRequest(&request); }));
        EXPECT_NE(std::string::npos, request.find("&start=" + piece.expectedStart + " HTTP/1.1")) << request;
        engine.Send(piece.answer);
        body += piece.answer.substr(piece.answer.find("\r\n\r\n") + 4);
        if (piece.closeAfter)
            engine.Close();
    }
    EXPECT_TRUE(Pump([this] { return recorder.terminal > 0; }));
    EXPECT_EQ(c.events, recorder.events);
    if (c.real) {
        EXPECT_TRUE(body.compare(0, recorder.bytes.size(), recorder.bytes) == 0) << "the bytes in file order";
    }
    EXPECT_TRUE(session->loader->requests.empty());
}

const std::string Head(int length) { return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineCutAnswerTest,
    ::testing::Values(
        CutCase{"TheRestComesWhole",
                true,
                {{"0", Head(3000) + std::string(1000, 'a'), true}, {"1000", Head(2000) + std::string(2000, 'b'), false}},
                {"dataArrival seg=0 real=1 received=3000 total=3000", "fetchComplete seg=0 real=1 total=3000"}},
        CutCase{"CutTwice",
                true,
                {{"0", Head(3000) + std::string(1000, 'a'), true},
                 {"1000", Head(2000) + std::string(500, 'b'), true},
                 {"1500", Head(1500) + std::string(1500, 'c'), false}},
                {"dataArrival seg=0 real=1 received=3000 total=3000", "fetchComplete seg=0 real=1 total=3000"}},
        CutCase{"APrefetchToo",
                false,
                {{"0", Head(3000) + std::string(1000, 'a'), true}, {"1000", Head(2000) + std::string(2000, 'b'), false}},
                {"dataArrival seg=0 real=0 received=3000 total=3000", "fetchComplete seg=0 real=0 total=3000"}},
        // The file changed meanwhile: its rest is not what the first answer promised.
        CutCase{"TheRestOfAnotherLength",
                true,
                {{"0", Head(3000) + std::string(1000, 'a'), true}, {"1000", Head(2500) + std::string(2500, 'b'), false}},
                {"dataArrival seg=0 real=1 received=1000 total=3000", "fetchFailed seg=0 real=1"}},
        // A connection that brings nothing of its own is no progress: the fetch fails.
        CutCase{"TheRestNeverComes",
                true,
                {{"0", Head(3000) + std::string(1000, 'a'), true}, {"1000", Head(2000), true}},
                {"dataArrival seg=0 real=1 received=1000 total=3000", "fetchFailed seg=0 real=1"}}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

TEST_F(EngineFetchTest, AContinuedAnswerKeepsTheLimitsOfTheWholeAnswer)
{
    // A trickle split over many connections is still a trickle: the rate window runs on.
    ManualEngine engine;
    EnginePort = engine.port;
    RequestSegment(Request(), session->loader);
    int sent = 0;
    const int total = 1000000;
    while (!session->loader->requests.empty() && fakeNow < 1000 + 400000) {
        ASSERT_TRUE(Pump([&] { return engine.Accept(); })) << "at " << fakeNow;
        std::string request;
        ASSERT_TRUE(Pump([&] { return engine.ReadRequest(&request); }));
        // 512 B/s, half the floor, one connection per minute.
        engine.Send(Head(total - sent) + std::string(30720, 'x'));
        sent += 30720;
        ASSERT_TRUE(Pump([&] { return recorder.bytes.size() == static_cast<size_t>(sent); }));
        for (int second = 0; second < 60 && !session->loader->requests.empty(); ++second) {
            fakeNow += 1000;
            CheckRequestTimeouts(session->loader, fakeNow);
        }
        engine.Close();
    }
    EXPECT_EQ("fetchFailed seg=0 real=1", recorder.events.back());
    EXPECT_LE(fakeNow, 1000 + 301000);
    EXPECT_TRUE(log.Contains("[session=3] segment 0: the engine's answer came too slowly"));
}

TEST_F(EngineFetchTest, APausedFetchReadsNothingAndItsPauseCountsAgainstNoLimit)
{
    ManualEngine engine;
    EnginePort = engine.port;
    RequestSegment(Request(), session->loader);
    ASSERT_TRUE(Pump([&] { return engine.Accept(); }));
    engine.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'a'));
    ASSERT_TRUE(Pump([&] { return recorder.bytes.size() == 1000; }));
    fakeNow = 21000;  // 20 s into the answer
    PauseRealLoads(session->loader, true, fakeNow);
    engine.Send(std::string(1000, 'b'));
    for (int i = 0; i < 20; ++i)
        SocketHandlerGuard::Instance().Select(0, 2000);
    EXPECT_EQ(1000u, recorder.bytes.size());
    // A long pause is the player's, not the engine's.
    fakeNow = 2000000;
    CheckRequestTimeouts(session->loader, fakeNow);
    EXPECT_EQ(1u, session->loader->requests.size());
    const int resumed = fakeNow;
    PauseRealLoads(session->loader, false, fakeNow);
    ASSERT_TRUE(Pump([&] { return recorder.bytes.size() == 2000; }));
    // Running again, a few bytes a minute keep the idle limit away; 20 s of reading were used
    // before the pause, so the rate window is judged 280 s after the resume, not at once.
    for (int minute = 1; minute <= 4; ++minute) {
        fakeNow = resumed + minute * 60000;
        engine.Send(std::string(100, 'c'));
        ASSERT_TRUE(Pump([&] { return recorder.bytes.size() == 2000u + 100u * minute; }));
        CheckRequestTimeouts(session->loader, fakeNow);
    }
    CheckRequestTimeouts(session->loader, resumed + 279999);
    EXPECT_EQ(1u, session->loader->requests.size());
    CheckRequestTimeouts(session->loader, resumed + 280000);
    EXPECT_TRUE(session->loader->requests.empty());
    EXPECT_EQ("fetchFailed seg=0 real=1", recorder.events.back());
    EXPECT_TRUE(log.Contains("[session=3] segment 0: the engine's answer came too slowly"));
}

struct UrlCase {
    const char* name;
    const char* link;
    const char* vid;
    bool ok;
    const char* url;
};

class BuildEngineUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(BuildEngineUrlTest, BuildsOnlySafeUrls)
{
    const UrlCase& c = GetParam();
    EnginePort = 17171;
    FetchRequest request;
    request.link = c.link;
    request.vid = c.vid;
    request.state = 1;
    request.start = 0;
    std::string url;
    EXPECT_EQ(c.ok, BuildEngineUrl(request, url));
    if (c.ok) {
        EXPECT_EQ(c.url, url);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildEngineUrlTest,
    ::testing::Values(UrlCase{"Normal", "/a/b.f4v", "abc", true,
                              "http://127.0.0.1:17171/videos/a/b.f4v?source=vexa&vid=abc&state=1&start=0"},
                      UrlCase{"VidEncoded", "/a", "a b&c=d", true,
                              "http://127.0.0.1:17171/videos/a?source=vexa&vid=a%20b%26c%3Dd&state=1&start=0"},
                      UrlCase{"NoLeadingSlash", "a/b", "v", false, ""}, UrlCase{"DotDot", "/a/../b", "v", false, ""},
                      UrlCase{"Query", "/a?x=1", "v", false, ""}, UrlCase{"Fragment", "/a#x", "v", false, ""},
                      UrlCase{"Backslash", "/a\\b", "v", false, ""}, UrlCase{"Space", "/a b", "v", false, ""},
                      UrlCase{"LineBreak", "/a\r\nX: y", "v", false, ""}, UrlCase{"Empty", "", "v", false, ""}),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return info.param.name; });

TEST_F(EngineFetchTest, AnUnsafeLinkFailsTheLoadAtOnce)
{
    FetchRequest request = Request();
    request.link = "/../etc/passwd";
    RequestSegment(request, session->loader);
    EXPECT_EQ(std::vector<std::string>{"fetchFailed seg=0 real=1"}, recorder.events);
    EXPECT_TRUE(log.Contains("[session=3] segment 0 has an unusable link"));
    EXPECT_EQ(SessionClosing, session->state);
}

}  // namespace
