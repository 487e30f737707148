#include "kernel/media/SegmentLoading.h"

#include <cstdint>
#include <string>

#include "kernel/acc/AccCommunication.h"
#include "kernel/acc/URLStream.h"
#include "kernel/events/Event.h"
#include "kernel/media/ResourceModel.h"
#include "kernel/player/LeadingNumber.h"
#include "kernel/player/PlayerPackets.h"
#include "kernel/player/PlayerWriter.h"
#include "kernel/player/Session.h"
#include "kernel/process/KernelClock.h"
#include "kernel/process/KernelLog.h"

namespace {

const Segment* SegmentAt(const AccCommunication* loader, int position)
{
    const std::vector<Segment>* segments = loader->Segments();
    if (segments == nullptr || position < 0 || position >= static_cast<int>(segments->size()))
        return nullptr;
    return &(*segments)[position];
}

int SegmentCount(const AccCommunication* loader)
{
    const std::vector<Segment>* segments = loader->Segments();
    return segments == nullptr ? 0 : static_cast<int>(segments->size());
}

// The chosen stream's vid, kept once per stream; called only while Segments() selects it.
const std::string& StreamVid(const AccCommunication* loader)
{
    return loader->session->tracks[loader->trackIndex].streams[loader->definitionIndex].vid;
}

FetchRequest MakeRequest(bool real, int start, const Segment& segment, int position, const AccCommunication* loader)
{
    FetchRequest request;
    request.real = real;
    request.start = start;
    request.state = real ? 1 : 0;
    request.link = segment.link;
    request.vid = StreamVid(loader);
    request.method = "get";
    request.segment = position;
    return request;
}

// The queue's choice selects the same stream as the loader's, so the loader's checked list
// serves both.
const Segment* QueueSegment(const Session* session, int position)
{
    const SegmentQueue& queue = session->queue;
    if (queue.trackIndex != session->loader->trackIndex || queue.definitionIndex != session->loader->definitionIndex)
        return nullptr;
    return SegmentAt(session->loader, position);
}

}  // namespace

AccCommunication* CreateLoader(Session* session)
{
    AccCommunication* loader = new AccCommunication(session);
    loader->addEventListener(EventType::DATA_ARRIVAL, loader, MakeEventCallback(&AccCommunication::OnDataArrival));
    loader->addEventListener(EventType::FETCH_FAILED, loader, MakeEventCallback(&AccCommunication::OnFetchFailed));
    loader->addEventListener(EventType::FETCH_COMPLETE, loader, MakeEventCallback(&AccCommunication::OnFetchComplete));
    return loader;
}

void DestroyLoader(AccCommunication* loader)
{
    loader->loadedFlags.clear();
    loader->removeEventListener(EventType::DATA_ARRIVAL, loader, MakeEventCallback(&AccCommunication::OnDataArrival));
    loader->removeEventListener(EventType::FETCH_FAILED, loader, MakeEventCallback(&AccCommunication::OnFetchFailed));
    loader->removeEventListener(EventType::FETCH_COMPLETE, loader,
                                MakeEventCallback(&AccCommunication::OnFetchComplete));
    delete loader;
}

void ResetLoader(AccCommunication* loader)
{
    Session* session = loader->session;
    loader->trackIndex = session->audioTrackIndex;
    loader->definitionIndex = session->definitionIndex;
    loader->loadedFlags.clear();
    const std::vector<Track>& tracks = session->tracks;
    if (loader->trackIndex >= 0 && loader->trackIndex < static_cast<int>(tracks.size()) &&
        loader->definitionIndex >= 0 &&
        loader->definitionIndex < static_cast<int>(tracks[loader->trackIndex].streams.size())) {
        loader->loadedFlags.assign(tracks[loader->trackIndex].streams[loader->definitionIndex].segments.size(), 0);
    } else {
        loader->trackIndex = -1;
        loader->definitionIndex = -1;
    }
    loader->prefetchSegment = -1;
    loader->prefetchRunning = false;
}

void StartLoadAt(AccCommunication* loader, int t)
{
    Session* session = loader->session;
    if (loader->trackIndex != session->audioTrackIndex || loader->definitionIndex != session->definitionIndex)
        ResetLoader(loader);
    SegmentQueue& queue = session->queue;
    ClearQueue(queue);
    queue.trackIndex = session->audioTrackIndex;
    queue.definitionIndex = session->definitionIndex;
    queue.current = -1;
    queue.loading = false;
    loader->prefetchRunning = false;

    StreamPosition position;
    const Segment* segment = nullptr;
    if (FindPosition(session->tracks, session->audioTrackIndex, session->definitionIndex, t, position))
        segment = SegmentAt(loader, position.segment);
    if (segment == nullptr) {
        KernelLog::Error("[session=%d] startLoad startTime=%d is outside the video", session->id, t);
        return;
    }
    KernelLog::Info("[session=%d] startLoad startTime=%d realTime=%d", session->id, t, position.keyframeTime);
    StartRange(session->loadedRanges, position.keyframeTime);
    session->startTime = t;
    session->startSegment = position.segment;
    queue.current = position.segment;
    queue.loading = true;
    PushSegment(queue, position.segment, position.bytePos);
    KernelLog::Info("[session=%d] start loading segment %d", session->id, position.segment);
    RequestSegment(MakeRequest(true, position.bytePos, *segment, position.segment, loader), loader);
}

bool PrefetchDue(const AccCommunication* loader)
{
    return !loader->session->queue.loading && !loader->prefetchRunning && loader->prefetchSegment != -1;
}

void VirtualLoadNext(AccCommunication* loader)
{
    Session* session = loader->session;
    if (!PrefetchDue(loader))
        return;
    const Segment* segment = SegmentAt(loader, loader->prefetchSegment);
    if (segment == nullptr) {
        loader->prefetchSegment = -1;
        return;
    }
    loader->prefetchRunning = true;
    KernelLog::Info("[session=%d] start virtual loading segment %d", session->id, segment->index);
    RequestSegment(MakeRequest(false, 0, *segment, loader->prefetchSegment, loader), loader);
}

bool LoadNextDue(const AccCommunication* loader)
{
    const Session* session = loader->session;
    const SegmentQueue& queue = session->queue;
    if (queue.loading || !queue.segments.empty() || queue.current < 0 || queue.current >= SegmentCount(loader) - 1)
        return false;
    const Segment* current = SegmentAt(loader, queue.current);
    return static_cast<int64_t>(current->start) + current->duration - session->playerTime < LookAheadMs;
}

void LoadNext(AccCommunication* loader)
{
    Session* session = loader->session;
    SegmentQueue& queue = session->queue;
    if (!LoadNextDue(loader))
        return;
    const int next = queue.current + 1;
    const Segment* segment = SegmentAt(loader, next);
    PushSegment(queue, next, 0);
    queue.current = next;
    queue.loading = true;
    if (loader->prefetchRunning && loader->prefetchSegment == next)
        StopAllRequests(loader);
    loader->prefetchRunning = false;
    KernelLog::Info("[session=%d] start loading segment %d", session->id, next);
    RequestSegment(MakeRequest(true, 0, *segment, next, loader), loader);
}

void AccCommunication::OnDataArrival(Event* event)
{
    FetchEvent* e = static_cast<FetchEvent*>(event);
    SegmentQueue& queue = session->queue;
    const Segment* segment = SegmentAt(this, e->segment);
    if (segment == nullptr)
        return;
    if (e->real) {
        // Only the load the queue waits for; a stale one is credited nowhere.
        if (queue.segments.empty() || queue.segments.back().segment != e->segment)
            return;
        AppendChunk(queue, e->data, e->length, e->block);
        queue.segments.back().fileLength = e->contentLength;
        ApplyBackPressure(this, KernelClock());
    }
    int64_t position = static_cast<int64_t>(e->received) - e->contentLength + segment->bytes;
    if (position < 0)
        position = 0;
    int64_t t = segment->start;
    if (segment->bytes > 0)
        t += static_cast<int64_t>(static_cast<double>(position) / segment->bytes * segment->duration);
    ExtendRange(session->loadedRanges, Saturate32(static_cast<long long>(t)));
    if (session->loadedRanges.hasCurrent)
        session->loadedTime = session->loadedRanges.current->second;
}

void AccCommunication::OnFetchComplete(Event* event)
{
    FetchEvent* e = static_cast<FetchEvent*>(event);
    const int i = e->segment;
    const Segment* segment = SegmentAt(this, i);
    if (e->real) {
        if (i == session->queue.current)
            session->queue.loading = false;
        if (segment != nullptr && loadedFlags[i] == 0 && segment->bytes <= e->contentLength)
            loadedFlags[i] = 1;
        const int total = session->queue.segments.empty() ? 0 : session->queue.segments.back().fileLength;
        KernelLog::Info("[session=%d] all data of segment %d received, total=%d", session->id, i, total);
    } else {
        if (i == prefetchSegment)
            prefetchRunning = false;
        if (segment != nullptr)
            loadedFlags[i] = 1;
        KernelLog::Info("[session=%d] all data of virtual loaded segment %d received, total=%d", session->id, i,
                        e->contentLength);
    }
    prefetchSegment = -1;
    if (segment != nullptr) {
        for (int j = i + 1; j < static_cast<int>(loadedFlags.size()); ++j) {
            if (loadedFlags[j] == 0) {
                prefetchSegment = j;
                break;
            }
        }
    }
}

void AccCommunication::OnFetchFailed(Event* event)
{
    FetchEvent* e = static_cast<FetchEvent*>(event);
    if (e->real) {
        session->queue.loading = false;
        KernelLog::Info("[session=%d] cannot load data of segment %d", session->id, e->segment);
    } else {
        prefetchRunning = false;
        KernelLog::Info("[session=%d] cannot virtual load data of segment %d", session->id, e->segment);
    }
    session->state = SessionClosing;
    session->endReason = "service close, cannot load data from acc";
}

namespace {

// The front segment's bytes SendData would send now; 0 when it would send nothing.
int BytesToSend(const PlayerWriter& writer)
{
    const Session* session = writer.session;
    if (session->state != SessionLoading)
        return 0;
    // A player that does not read gets nothing more until it catches up.
    if (writer.Pending() > MaxPendingPlayerBytes)
        return 0;
    const SegmentQueue& queue = session->queue;
    const int avail = AvailableBytes(queue);
    if (avail <= 0)
        return 0;
    const SegmentData& front = queue.segments.front();
    const Segment* segment = QueueSegment(session, front.segment);
    if (segment == nullptr)
        return 0;
    if (front.segment != session->startSegment &&
        static_cast<int64_t>(segment->start) - session->playerTime > LookAheadMs)
        return 0;
    // About ten seconds at the segment's average rate; everything buffered when the rate is unknown.
    int m = avail;
    if (segment->duration > 0) {
        const double perPass = static_cast<double>(segment->bytes) / segment->duration * MediaPerPassMs;
        if (perPass >= 1.0 && perPass < avail)
            m = static_cast<int>(perPass);
    }
    return m;
}

}  // namespace

bool SendDataDue(const PlayerWriter& writer) { return BytesToSend(writer) > 0; }

void SendData(PlayerWriter& writer)
{
    const int m = BytesToSend(writer);
    if (m <= 0)
        return;
    Session* session = writer.session;
    SegmentQueue& queue = session->queue;
    SegmentData& front = queue.segments.front();
    const int avail = AvailableBytes(queue);
    front.sent += m;
    KernelLog::Info("[session=%d] send=%d filelength=%d remain=%d segment=%d", session->id, m, front.fileLength,
                    avail - m, front.segment);
    {
        // The head and the media go to the network together; the chunks' blocks are shared with
        // the connection, not copied.
        PlayerWriter::Batch batch(writer);
        PacketBytes head = BuildDataPacketHeader(m, front.fileLength, front.segment);
        writer.Send(head.data.get(), static_cast<size_t>(head.length));
        int remaining = m;
        while (remaining > 0 && !front.chunks.empty()) {
            Chunk& chunk = front.chunks.front();
            const int unsent = chunk.length - front.frontOffset;
            const size_t from = static_cast<size_t>(chunk.offset + front.frontOffset);
            if (unsent <= remaining) {
                writer.Send(chunk.block, from, static_cast<size_t>(unsent));
                remaining -= unsent;
                front.frontOffset = 0;
                front.buffered -= chunk.length;
                front.chunks.pop_front();
            } else {
                writer.Send(chunk.block, from, static_cast<size_t>(remaining));
                front.frontOffset += remaining;
                remaining = 0;
            }
        }
    }
    if (front.sent == front.fileLength) {
        KernelLog::Info("[session=%d] segment %d send finish", session->id, front.segment);
        PopFront(queue);
    }
}

size_t SessionBacklog(const Session* session)
{
    return QueuedBytes(session->queue) + session->dataWriter.Pending();
}

namespace {

// Whether the session's real loads are to pause (1), resume (-1) or stay as they are (0).
int BackPressureChange(const AccCommunication* loader)
{
    const size_t backlog = SessionBacklog(loader->session);
    const bool pause = backlog >= MaxBacklogBytes;
    if (!pause && backlog >= ResumeBacklogBytes)
        return 0;
    for (const URLStream* stream : loader->requests) {
        if (stream->real != 0 && stream->Paused() != pause)
            return pause ? 1 : -1;
    }
    return 0;
}

}  // namespace

void ApplyBackPressure(AccCommunication* loader, int now)
{
    const int change = BackPressureChange(loader);
    if (change != 0)
        PauseRealLoads(loader, change > 0, now);
}

bool LoadingWorkDue(const Session* session)
{
    if (session->state != SessionLoading)
        return false;
    const AccCommunication* loader = session->loader;
    return PrefetchDue(loader) || LoadNextDue(loader) || SendDataDue(session->dataWriter) ||
           BackPressureChange(loader) != 0;
}
