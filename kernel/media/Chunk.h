// A stretch of received media bytes: a share of the block they were read into, so that queuing
// and sending them copies nothing. The block goes back to its pool when the last share of it
// (here or in the player's connection) is gone.
#pragma once

#include "sockets/BlockRef.h"

struct Chunk {
    sockets::BlockRef block;
    int offset = 0;
    int length = 0;

    const char* data() const { return block.data() + offset; }
};
