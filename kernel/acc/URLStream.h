// One HTTP GET of a segment from the engine, turned into events on itself: "headerParseComplete",
// "progress" per body block, then exactly one of "complete" (the whole announced body arrived)
// or "ioError" (anything else: no connection, a non-2xx answer, no or a bad length, a body cut
// short, no byte for FetchIdleLimitMs, or fewer than MinWindowBytes in the last RateWindowMs).
// A stream may continue an answer that an earlier connection left short: it then asks for the
// rest only and counts on from where that one ended, as one answer.
// While its consumer pauses it, it reads nothing and neither limit runs. Kernel thread only.
//
// Ownership: the stream lives until both its loader (StopRequest calls Release) and the socket
// handler are done with it; whichever is last frees it.
#pragma once

#include <array>
#include <string>

#include "kernel/acc/FetchRequest.h"
#include "kernel/events/EventDispatcher.h"
#include "sockets/HttpGetSocket.h"

class URLStream : public EventDispatcher, public sockets::HttpGetSocket {
public:
    // An engine may pause an answer while it waits on its own peers: a pause of up to two minutes
    // is survived, and only an answer silent for this long (three minutes) fails.
    static constexpr int FetchIdleLimitMs = 180000;
    // An engine trickling bytes just often enough to stay under the idle limit must still end,
    // while one delivering a long segment at playback speed never may, nor one that pauses two
    // minutes in between: the body must bring at least MinWindowBytes in every RateWindowMs of
    // reading (1 KiB/s on average over five minutes, far below any playable rate; a two-minute
    // pause leaves that from three minutes at 1.7 KiB/s), counted from the request, in whole
    // seconds of reading.
    static constexpr int RateWindowMs = 300000;
    static constexpr int MinWindowBytes = 300 * 1024;

    URLStream(sockets::SocketHandler& handler, const std::string& url, const std::string& method);
    ~URLStream() override;

    // The loader is done with the stream: it is closed and freed once the handler lets it go.
    void Release();
    // Fails the fetch when it has been idle past its limit or too slow over the rate window; the
    // reason, or null when it goes on.
    const char* CheckLimits(int now);
    // Stops (or resumes) reading the answer; the time paused counts against neither limit.
    void SetPaused(bool paused, int now);
    bool Paused() const { return ReadingPaused(); }
    // Whether CheckLimits would fail the fetch now.
    bool LimitReached(int now) const;
    // While the fetch, started less than withinMs ago, still waits for its first body byte: what
    // is left of withinMs; else 0.
    int MsLeftForFirstBytes(int now, int withinMs) const;
    // Makes this stream the continuation of the earlier one's answer: its own answer must be
    // exactly the rest, and the limits run on as for one answer (the rate window, the time of
    // reading and of the last byte carry over). Before the handler takes it.
    void Continue(const URLStream& earlier, int now);
    // Whether the connection ended after bringing body bytes of its own but short of the length:
    // the engine let go of an answer it had been giving, and the rest may be asked for.
    bool CutShort() const { return cutShort_; }

    int received = 0;
    int contentLength = 0;
    const char* lastData = nullptr;  // a prefetch's body is not read in: null past its first bytes
    int real = 0;
    std::string url;
    std::string method;
    int segment = -1;
    FetchRequest request;  // what the answer was first asked with

    void OnHeaderComplete() override;
    void OnData(const char* bytes, size_t count) override;
    void OnContent() override;
    void OnRemoved() override;

private:
    void Fail();
    void Finish(const std::string& type);

    // Time spent reading (not paused): before activeSinceMs_, plus since then while not paused.
    int ActiveMs(int now) const;
    // Body bytes received in the rate window that ends at now.
    long long WindowBytes(int now) const;
    bool TooSlow(int now) const;

    // Body bytes per second of reading, the last RateWindowMs of them: slot = second % size.
    static constexpr int WindowSeconds = RateWindowMs / 1000;
    std::array<int, WindowSeconds> windowSecond_;
    std::array<long long, WindowSeconds> windowBytes_{};
    int startedMs_;
    int lastActivityMs_;
    int activeSinceMs_;
    long long activeBeforeMs_ = 0;
    int carried_ = 0;  // body bytes earlier connections brought, of a continuation
    bool cutShort_ = false;
    bool finished_ = false;
    bool released_ = false;
    bool handlerDone_ = false;
};
