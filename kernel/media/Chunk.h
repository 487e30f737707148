// A block of received media bytes, owned by the chunk (and handed on whole to the connection
// when it is sent whole).
#pragma once

#include <string>

struct Chunk {
    std::string data;
    int length = 0;
};
