// One HTTP GET of a segment from the engine, turned into events on itself: "headerParseComplete",
// "progress" per body block, then exactly one of "complete" (the whole announced body arrived)
// or "ioError" (anything else: no connection, a non-2xx answer, no or a bad length, a body cut
// short, no byte for FetchIdleLimitMs, or the whole answer taking longer than its deadline).
// While its consumer pauses it, it reads nothing and neither limit runs. Kernel thread only.
//
// Ownership: the stream lives until both its loader (StopRequest calls Release) and the socket
// handler are done with it; whichever is last frees it.
#pragma once

#include <string>

#include "kernel/events/EventDispatcher.h"
#include "sockets/HttpGetSocket.h"

class URLStream : public EventDispatcher, public sockets::HttpGetSocket {
public:
    // A fetch that receives nothing for this long fails.
    static constexpr int FetchIdleLimitMs = 30000;
    // A whole answer may take this long plus one second for every MinBytesPerSecond of its
    // length, so that an engine trickling bytes just often enough to stay under the idle limit
    // still ends. The floor is far below any playable rate.
    static constexpr int FetchBaseLimitMs = 30000;
    static constexpr int MinBytesPerSecond = 32 * 1024;

    URLStream(sockets::SocketHandler& handler, const std::string& url, const std::string& method);
    ~URLStream() override;

    // The loader is done with the stream: it is closed and freed once the handler lets it go.
    void Release();
    // Fails the fetch when it has been idle past its limit or has run past its deadline; the
    // reason, or null when it goes on.
    const char* CheckLimits(int now);
    // Stops (or resumes) reading the answer; the time paused counts against neither limit.
    void SetPaused(bool paused, int now);
    bool Paused() const { return ReadingPaused(); }
    // The deadline of the whole answer, from the length announced so far.
    int DeadlineMs() const;
    // Whether CheckLimits would fail the fetch now.
    bool LimitReached(int now) const;
    // While the fetch, started less than withinMs ago, still waits for its first body byte: what
    // is left of withinMs; else 0.
    int MsLeftForFirstBytes(int now, int withinMs) const;

    int received = 0;
    int contentLength = 0;
    const char* lastData = nullptr;  // a prefetch's body is not read in: null past its first bytes
    int real = 0;
    std::string url;
    std::string method;
    int segment = -1;

    void OnHeaderComplete() override;
    void OnData(const char* bytes, size_t count) override;
    void OnContent() override;
    void OnRemoved() override;

private:
    void Fail();
    void Finish(const std::string& type);

    // Time spent reading (not paused): before activeSinceMs_, plus since then while not paused.
    int ActiveMs(int now) const;
    int startedMs_;
    int lastActivityMs_;
    int activeSinceMs_;
    long long activeBeforeMs_ = 0;
    bool finished_ = false;
    bool released_ = false;
    bool handlerDone_ = false;
};
