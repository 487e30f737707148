// A packet, or the head of a data packet, ready to send.
#pragma once

#include <memory>

struct PacketBytes {
    std::unique_ptr<char[]> data;
    int length = 0;
};
