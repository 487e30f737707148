// The bytes of the one player packet being assembled, head included, and the reader that cuts
// packets out of received blocks. Kernel thread only.
//
// Command packet (big-endian): flag 0 (1 byte), B = T + 4 (4 bytes), T (4 bytes), T bytes of
// invoke XML.
#pragma once

#include <memory>
#include <string>

struct PacketCursor;

class PacketBuffer {
public:
    // maxBody caps B; a head announcing more (or less than 4) is refused.
    PacketBuffer(int initialCapacity, int maxBody);
    PacketBuffer(const PacketBuffer&) = delete;
    PacketBuffer& operator=(const PacketBuffer&) = delete;

    // Grows to exactly size bytes when smaller, keeping what is held.
    void Reserve(int size);

    std::unique_ptr<char[]> data;
    int length = 0;  // bytes held
    int capacity = 0;
    int maxBody;
};

enum class PacketStatus {
    Incomplete,  // the block is used up; the packet so far stays in the buffer
    Complete,    // a packet is out; the rest of the block stays in the cursor
    Refused,     // the head's length is out of range; the buffer is emptied, the connection is to close
};

// Appends bytes, growing the buffer to exactly what it must hold.
void AppendPacketData(PacketBuffer& buffer, int count, const char* bytes);
// Consumes bytes from the cursor into the buffer. On Complete, text holds the packet's invoke
// text as received (at most its T bytes, never beyond the packet).
PacketStatus ExtractPacket(PacketBuffer& buffer, PacketCursor& cursor, std::string& text);
