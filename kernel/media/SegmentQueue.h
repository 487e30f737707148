// A session's media waiting to be sent: the front segment is being delivered, the back one
// loaded. Kernel thread only.
#pragma once

#include <cstddef>
#include <deque>

#include "kernel/media/SegmentData.h"

namespace sockets {
class BlockRef;
}

class Session;

class SegmentQueue {
public:
    int trackIndex = -1;
    int definitionIndex = -1;
    int current = -1;  // segment whose real load started last; -1 for none
    bool loading = false;
    std::deque<SegmentData> segments;
    Session* session = nullptr;
};

void PushSegment(SegmentQueue& queue, int segment, int startOffset);
// Keeps the bytes as new chunks of the back segment (nothing without one): a share of the block
// when they lie in it, else a copy into blocks of the media pool.
void AppendChunk(SegmentQueue& queue, const char* data, int length, const sockets::BlockRef* block = nullptr);
int AvailableBytes(const SegmentQueue& queue);
// Bytes held in the queue and not yet sent, over all its segments.
size_t QueuedBytes(const SegmentQueue& queue);
void PopFront(SegmentQueue& queue);
// Frees every chunk and segment; current and loading stay.
void ClearQueue(SegmentQueue& queue);
