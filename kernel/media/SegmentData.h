// One segment in a session's queue: its received bytes and how far they were sent.
#pragma once

#include "kernel/media/ChunkQueue.h"

struct SegmentData {
    int segment = 0;      // position in the stream
    int startOffset = 0;  // byte offset in the file where its load began
    int fileLength = 0;   // content length of its load's answer, 0 until the first block
    int buffered = 0;     // bytes in chunks, including the sent part of the front chunk
    int sent = 0;         // bytes sent to the player
    int frontOffset = 0;  // bytes of the front chunk already sent
    ChunkQueue chunks;
};
