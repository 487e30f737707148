#include "kernel/media/SegmentQueue.h"

#include <cstring>

void PushSegment(SegmentQueue& queue, int segment, int startOffset)
{
    SegmentData data;
    data.segment = segment;
    data.startOffset = startOffset;
    queue.segments.push_back(std::move(data));
}

void AppendChunk(SegmentQueue& queue, const char* data, int length)
{
    if (queue.segments.empty() || length <= 0)
        return;
    Chunk chunk;
    chunk.data.assign(data, static_cast<size_t>(length));
    chunk.length = length;
    SegmentData& back = queue.segments.back();
    back.chunks.push_back(std::move(chunk));
    back.buffered += length;
}

int AvailableBytes(const SegmentQueue& queue)
{
    if (queue.segments.empty())
        return 0;
    const SegmentData& front = queue.segments.front();
    return front.buffered - front.frontOffset;
}

size_t QueuedBytes(const SegmentQueue& queue)
{
    size_t total = 0;
    for (const SegmentData& segment : queue.segments)
        total += static_cast<size_t>(segment.buffered - segment.frontOffset);
    return total;
}

void PopFront(SegmentQueue& queue)
{
    if (!queue.segments.empty())
        queue.segments.pop_front();
}

void ClearQueue(SegmentQueue& queue) { queue.segments.clear(); }
