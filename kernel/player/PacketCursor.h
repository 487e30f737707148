// The reader's position in one received block.
#pragma once

struct PacketCursor {
    const char* data = nullptr;  // the block
    int remaining = 0;           // bytes not yet consumed
    int offset = 0;              // bytes consumed; the next byte is at data + offset
};
