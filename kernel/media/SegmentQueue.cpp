#include "kernel/media/SegmentQueue.h"

#include <algorithm>
#include <cstring>

#include "kernel/media/MediaBlockPool.h"
#include "sockets/BlockRef.h"

void PushSegment(SegmentQueue& queue, int segment, int startOffset)
{
    SegmentData data;
    data.segment = segment;
    data.startOffset = startOffset;
    queue.segments.push_back(std::move(data));
}

void AppendChunk(SegmentQueue& queue, const char* data, int length, const sockets::BlockRef* block)
{
    if (queue.segments.empty() || length <= 0)
        return;
    SegmentData& back = queue.segments.back();
    back.buffered += length;
    if (block != nullptr && block->Holds(data, static_cast<size_t>(length))) {
        Chunk chunk;
        chunk.block = *block;
        chunk.offset = static_cast<int>(data - block->data());
        chunk.length = length;
        back.chunks.push_back(std::move(chunk));
        return;
    }
    while (length > 0) {
        Chunk chunk;
        chunk.block = MediaBlockPool().Take();
        if (chunk.block.empty())
            chunk.block = sockets::BlockRef::Standalone(MediaBlockBytes);
        chunk.length = std::min(length, static_cast<int>(chunk.block.capacity()));
        std::memcpy(chunk.block.data(), data, static_cast<size_t>(chunk.length));
        data += chunk.length;
        length -= chunk.length;
        back.chunks.push_back(std::move(chunk));
    }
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
