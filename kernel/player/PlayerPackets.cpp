#include "kernel/player/PlayerPackets.h"

#include <cstdint>
#include <cstring>

namespace {

void WriteBigEndian32(char* out, uint32_t value)
{
    out[0] = static_cast<char>(value >> 24);
    out[1] = static_cast<char>(value >> 16);
    out[2] = static_cast<char>(value >> 8);
    out[3] = static_cast<char>(value);
}

}  // namespace

PacketBytes BuildCommandPacket(const std::string& text)
{
    const uint32_t length = static_cast<uint32_t>(text.size());
    PacketBytes packet;
    packet.length = static_cast<int>(text.size() + 9);
    packet.data.reset(new char[text.size() + 9]);
    packet.data[0] = 0;
    WriteBigEndian32(packet.data.get() + 1, length + 4);
    WriteBigEndian32(packet.data.get() + 5, length);
    if (!text.empty())
        std::memcpy(packet.data.get() + 9, text.data(), text.size());
    return packet;
}

PacketBytes BuildDataPacketHeader(int n, int fileLength, int segmentIndex)
{
    PacketBytes packet;
    packet.length = 10;
    packet.data.reset(new char[10]);
    packet.data[0] = 1;
    WriteBigEndian32(packet.data.get() + 1, static_cast<uint32_t>(n) + 5);
    WriteBigEndian32(packet.data.get() + 5, static_cast<uint32_t>(fileLength));
    packet.data[9] = static_cast<char>(segmentIndex);
    return packet;
}
