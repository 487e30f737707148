#include "kernel/acc/AccCommunication.h"

#include <algorithm>

#include "kernel/acc/PercentCoding.h"
#include "kernel/acc/URLStream.h"
#include "kernel/events/Event.h"
#include "kernel/media/MediaBlockPool.h"
#include "kernel/player/ListenerPair.h"
#include "kernel/player/Session.h"
#include "kernel/process/KernelClock.h"
#include "kernel/process/KernelLog.h"
#include "kernel/process/RemoveableSocketHandler.h"
#include "kernel/process/SocketHandlerGuard.h"

namespace {

bool LinkIsSafe(const std::string& link)
{
    if (link.empty() || link[0] != '/' || link.find("..") != std::string::npos)
        return false;
    for (unsigned char c : link) {
        if (c <= 0x20 || c == 0x7F || c == '?' || c == '#' || c == '\\')
            return false;
    }
    return true;
}

URLStream* StreamOf(Event* event) { return dynamic_cast<URLStream*>(event->target); }

// Raises a stream's event on its loader, credited to the stream's segment.
void RaiseOnLoader(AccCommunication* loader, URLStream* stream, FetchEvent& event)
{
    event.real = stream->real != 0;
    event.segment = stream->segment;
    loader->dispatchEvent(&event);
}

void Unlist(AccCommunication* loader, URLStream* stream)
{
    auto found = std::find(loader->requests.begin(), loader->requests.end(), stream);
    if (found != loader->requests.end()) {
        loader->requests.erase(found);
        StopRequest(loader, stream);
    }
}

}  // namespace

AccCommunication::~AccCommunication()
{
    // The owner stops every stream first; anything still listed is let go here.
    StopAllRequests(this);
}

const std::vector<Segment>* AccCommunication::Segments() const
{
    const std::vector<Track>& tracks = session->tracks;
    if (trackIndex < 0 || trackIndex >= static_cast<int>(tracks.size()))
        return nullptr;
    const std::vector<Stream>& streams = tracks[trackIndex].streams;
    if (definitionIndex < 0 || definitionIndex >= static_cast<int>(streams.size()))
        return nullptr;
    const std::vector<Segment>& segments = streams[definitionIndex].segments;
    return segments.size() == loadedFlags.size() ? &segments : nullptr;
}

bool BuildEngineUrl(const FetchRequest& request, std::string& url)
{
    if (!LinkIsSafe(request.link))
        return false;
    url = "http://127.0.0.1:" + std::to_string(EnginePort) + "/videos" + request.link +
          "?source=vexa&vid=" + PercentEncode(request.vid) + "&state=" + std::to_string(request.state) +
          "&start=" + std::to_string(request.start);
    return true;
}

URLStream* CreateStream(const std::string& url, const std::string& method, AccCommunication* loader)
{
    URLStream* stream = new URLStream(GlobalSocketHandler, url, method);
    stream->addEventListener(EventType::PROGRESS, loader, MakeEventCallback(&AccCommunication::OnStreamProgress));
    stream->addEventListener(EventType::COMPLETE, loader, MakeEventCallback(&AccCommunication::OnStreamComplete));
    stream->addEventListener(EventType::IO_ERROR, loader, MakeEventCallback(&AccCommunication::OnStreamIoError));
    return stream;
}

namespace {

void FailRequest(const FetchRequest& request, AccCommunication* loader)
{
    FetchEvent failed(EventType::FETCH_FAILED);
    failed.real = request.real;
    failed.segment = request.segment;
    loader->dispatchEvent(&failed);
}

// Creates and starts a stream for the request, listed at `at` in the loader's list; with an
// earlier stream, as the continuation of its answer. False, with the stream gone, when the
// handler has no room for it.
bool StartStream(const FetchRequest& request, AccCommunication* loader, std::list<URLStream*>::iterator at,
                 const std::string& url, const URLStream* earlier)
{
    URLStream* stream = CreateStream(url, request.method, loader);
    stream->real = request.real ? 1 : 0;
    stream->request = request;
    // A real load's bytes are read into shared blocks that go on to the player uncopied; a
    // prefetch's are never read into this process at all.
    if (request.real)
        stream->UseBlockPool(&MediaBlockPool());
    else
        stream->SetDiscardBody(true);
    stream->segment = request.segment;
    loader->requests.insert(at, stream);
    stream->received = 0;
    stream->contentLength = 0;
    if (earlier != nullptr)
        stream->Continue(*earlier, KernelClock());
    if (SocketHandlerGuard::Instance().AddReserved(stream))
        return true;
    // No room in the handler: the fetch fails like a refused connection.
    KernelLog::Error("[session=%d] no socket left for segment %d", loader->session->id, request.segment);
    Unlist(loader, stream);
    delete stream;
    return false;
}

// The engine let go of an answer it had been giving: the rest is asked for on a new connection
// that takes the stream's place in the list. False when the stream is not listed; a continuation
// that cannot start fails the fetch.
bool ContinueAnswer(AccCommunication* loader, URLStream* stream)
{
    auto at = std::find(loader->requests.begin(), loader->requests.end(), stream);
    if (at == loader->requests.end())
        return false;
    const FetchRequest request = stream->request;
    FetchRequest rest = request;
    rest.start = request.start + stream->received;
    std::string url;
    if (!BuildEngineUrl(rest, url))
        return false;
    KernelLog::Info("[session=%d] segment %d: the engine ended its answer after %d of %d bytes; asking for the rest",
                    loader->session->id, request.segment, stream->received, stream->contentLength);
    at = loader->requests.erase(at);
    const bool started = StartStream(request, loader, at, url, stream);
    StopRequest(loader, stream);
    if (!started)
        FailRequest(request, loader);
    return true;
}

}  // namespace

void RequestSegment(const FetchRequest& request, AccCommunication* loader)
{
    std::string url;
    if (!BuildEngineUrl(request, url)) {
        KernelLog::Error("[session=%d] segment %d has an unusable link", loader->session->id, request.segment);
        FailRequest(request, loader);
        return;
    }
    if (!StartStream(request, loader, loader->requests.end(), url, nullptr))
        FailRequest(request, loader);
}

void StopRequest(AccCommunication* loader, URLStream* stream)
{
    stream->received = 0;
    stream->contentLength = 0;
    stream->removeEventListener(EventType::PROGRESS, loader, MakeEventCallback(&AccCommunication::OnStreamProgress));
    stream->removeEventListener(EventType::COMPLETE, loader, MakeEventCallback(&AccCommunication::OnStreamComplete));
    stream->removeEventListener(EventType::IO_ERROR, loader, MakeEventCallback(&AccCommunication::OnStreamIoError));
    stream->Release();
}

void StopAllRequests(AccCommunication* loader)
{
    std::list<URLStream*> streams;
    streams.swap(loader->requests);
    for (URLStream* stream : streams)
        StopRequest(loader, stream);
}

void CheckRequestTimeouts(AccCommunication* loader, int now)
{
    std::vector<URLStream*> streams(loader->requests.begin(), loader->requests.end());
    for (URLStream* stream : streams) {
        if (std::find(loader->requests.begin(), loader->requests.end(), stream) == loader->requests.end())
            continue;
        const int segment = stream->segment;
        if (const char* reason = stream->CheckLimits(now))
            KernelLog::Error("[session=%d] segment %d: %s", loader->session->id, segment, reason);
    }
}

void PauseRealLoads(AccCommunication* loader, bool paused, int now)
{
    for (URLStream* stream : loader->requests) {
        if (stream->real != 0)
            stream->SetPaused(paused, now);
    }
}

void AccCommunication::OnStreamProgress(Event* event)
{
    URLStream* stream = StreamOf(event);
    StreamEvent* progress = static_cast<StreamEvent*>(event);
    FetchEvent arrival(EventType::DATA_ARRIVAL);
    arrival.data = stream->lastData;
    arrival.block = progress->block;
    arrival.length = progress->length;
    arrival.received = progress->received;
    arrival.contentLength = progress->contentLength;
    RaiseOnLoader(this, stream, arrival);
}

void AccCommunication::OnStreamComplete(Event* event)
{
    URLStream* stream = StreamOf(event);
    FetchEvent complete(EventType::FETCH_COMPLETE);
    complete.contentLength = stream->contentLength;
    RaiseOnLoader(this, stream, complete);
    Unlist(this, stream);
}

void AccCommunication::OnStreamIoError(Event* event)
{
    URLStream* stream = StreamOf(event);
    if (stream->CutShort() && ContinueAnswer(this, stream))
        return;
    FetchEvent failed(EventType::FETCH_FAILED);
    RaiseOnLoader(this, stream, failed);
    Unlist(this, stream);
}
