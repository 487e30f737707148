#include "kernel/acc/URLStream.h"

#include <algorithm>

#include "kernel/events/Event.h"
#include "kernel/process/KernelClock.h"
#include "platform/Clock.h"
#include "sockets/SocketHandler.h"

URLStream::URLStream(sockets::SocketHandler& handler, const std::string& url, const std::string& method)
    : sockets::HttpGetSocket(handler, url), url(url), method(method), startedMs_(KernelClock()),
      lastActivityMs_(startedMs_), activeSinceMs_(startedMs_)
{
    windowSecond_.fill(-1);
}

URLStream::~URLStream() = default;

void URLStream::Finish(const std::string& type)
{
    if (finished_)
        return;
    finished_ = true;
    StreamEvent event(type);
    dispatchEvent(&event);
}

void URLStream::Fail()
{
    SetCloseAndDelete();
    Finish(EventType::IO_ERROR);
}

void URLStream::OnHeaderComplete()
{
    const int status = GetStatus();
    bool lengthUsable = HasContentLength() && GetContentLength() <= 0x7FFFFFFFu;
    // A continuation's answer is the rest of the first one, or it is not the same file any more.
    if (carried_ > 0)
        lengthUsable = lengthUsable && static_cast<int>(GetContentLength()) == contentLength - carried_;
    else
        contentLength = lengthUsable ? static_cast<int>(GetContentLength()) : 0;
    StreamEvent event(EventType::HEADER_PARSE_COMPLETE);
    event.contentLength = contentLength;
    dispatchEvent(&event);
    // An error answer's body is never media. Delivery needs the segment's length up front, so a
    // chunked answer (no length, whatever Content-Length says) fails like one without a length.
    if (status < 200 || status > 299 || !lengthUsable)
        Fail();
}

void URLStream::OnData(const char* bytes, size_t count)
{
    if (finished_ || CloseAndDelete())
        return;
    // Bytes beyond the announced length are not media of this segment.
    const int room = contentLength - received;
    const int n = static_cast<int>(std::min<size_t>(count, static_cast<size_t>(std::max(room, 0))));
    if (n <= 0)
        return;
    received += n;
    lastData = bytes;
    lastActivityMs_ = KernelClock();
    const int second = ActiveMs(lastActivityMs_) / 1000;
    const size_t slot = static_cast<size_t>(second % WindowSeconds);
    if (windowSecond_[slot] != second) {
        windowSecond_[slot] = second;
        windowBytes_[slot] = 0;
    }
    windowBytes_[slot] += n;
    StreamEvent progress(EventType::PROGRESS);
    progress.contentLength = contentLength;
    progress.received = received;
    progress.length = n;
    progress.data = bytes;
    if (!ReceivedBlock().empty())
        progress.block = &ReceivedBlock();
    dispatchEvent(&progress);
    if (received > 0 && received == contentLength) {
        SetComplete();
        SetCloseAndDelete();
        Finish(EventType::COMPLETE);
    }
}

void URLStream::OnContent()
{
    // The connection closed before the whole body arrived (or before any byte).
    if (!finished_ && received > carried_ && received < contentLength)
        cutShort_ = true;
    Fail();
}

void URLStream::Continue(const URLStream& earlier, int now)
{
    contentLength = earlier.contentLength;
    received = earlier.received;
    carried_ = earlier.received;
    windowSecond_ = earlier.windowSecond_;
    windowBytes_ = earlier.windowBytes_;
    activeBeforeMs_ = earlier.ActiveMs(now);
    activeSinceMs_ = now;
    lastActivityMs_ = earlier.lastActivityMs_;
}

long long URLStream::WindowBytes(int now) const
{
    const int second = ActiveMs(now) / 1000;
    long long bytes = 0;
    for (size_t slot = 0; slot < windowSecond_.size(); ++slot) {
        if (windowSecond_[slot] >= 0 && windowSecond_[slot] > second - WindowSeconds && windowSecond_[slot] <= second)
            bytes += windowBytes_[slot];
    }
    return bytes;
}

bool URLStream::TooSlow(int now) const { return ActiveMs(now) >= RateWindowMs && WindowBytes(now) < MinWindowBytes; }

int URLStream::ActiveMs(int now) const
{
    long long active = activeBeforeMs_;
    if (!Paused())
        active += std::max(platform::ClockDiff(now, activeSinceMs_), 0);
    return static_cast<int>(std::min<long long>(active, 0x7FFFFFFF));
}

int URLStream::MsLeftForFirstBytes(int now, int withinMs) const
{
    if (finished_ || received > 0)
        return 0;
    return std::max(withinMs - std::max(platform::ClockDiff(now, startedMs_), 0), 0);
}

bool URLStream::LimitReached(int now) const
{
    return !finished_ && !Paused() &&
           (platform::ClockDiff(now, lastActivityMs_) >= FetchIdleLimitMs || TooSlow(now));
}

const char* URLStream::CheckLimits(int now)
{
    if (!LimitReached(now))
        return nullptr;
    const char* reason = platform::ClockDiff(now, lastActivityMs_) >= FetchIdleLimitMs
                             ? "no byte from the engine for too long"
                             : "the engine's answer came too slowly";
    Fail();
    return reason;
}

void URLStream::SetPaused(bool paused, int now)
{
    if (paused == Paused())
        return;
    if (paused) {
        activeBeforeMs_ += std::max(platform::ClockDiff(now, activeSinceMs_), 0);
    } else {
        activeSinceMs_ = now;
        // Silence while paused was ours; the idle limit starts again.
        lastActivityMs_ = now;
    }
    PauseReading(paused);
}

void URLStream::Release()
{
    released_ = true;
    // Listeners were removed by the loader; from here on nothing reaches it.
    finished_ = true;
    // One the handler has not taken yet (a load replaced within the same pass) goes at once, so
    // that a burst of commands never piles up sockets.
    if (handlerDone_ || Handler().Withdraw(this)) {
        delete this;
        return;
    }
    SetCloseAndDelete();
    SetDeleteByHandler(true);
}

void URLStream::OnRemoved()
{
    sockets::HttpGetSocket::OnRemoved();
    handlerDone_ = true;
}
