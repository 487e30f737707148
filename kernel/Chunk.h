// A block of received media bytes, owned by the chunk.
#pragma once

#include <memory>

struct Chunk {
    std::unique_ptr<char[]> data;
    int length = 0;
};
