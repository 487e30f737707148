#include "kernel/player/PacketBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernel/player/PacketCursor.h"
#include "kernel/process/KernelLog.h"

namespace {

constexpr int HeadBytes = 5;       // flag and B
constexpr int TextHeadBytes = 9;   // flag, B and T

uint32_t ReadBigEndian32(const char* bytes)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

void Consume(PacketBuffer& buffer, PacketCursor& cursor, int count)
{
    AppendPacketData(buffer, count, cursor.data + cursor.offset);
    cursor.offset += count;
    cursor.remaining -= count;
}

}  // namespace

PacketBuffer::PacketBuffer(int initialCapacity, int maxBody)
    : data(new char[std::max(initialCapacity, HeadBytes)]), capacity(std::max(initialCapacity, HeadBytes)),
      maxBody(maxBody)
{
}

void PacketBuffer::Reserve(int size)
{
    if (capacity >= size)
        return;
    std::unique_ptr<char[]> grown(new char[size]);
    if (length > 0)
        std::memcpy(grown.get(), data.get(), static_cast<size_t>(length));
    data = std::move(grown);
    capacity = size;
}

void AppendPacketData(PacketBuffer& buffer, int count, const char* bytes)
{
    if (count <= 0)
        return;
    buffer.Reserve(buffer.length + count);
    std::memcpy(buffer.data.get() + buffer.length, bytes, static_cast<size_t>(count));
    buffer.length += count;
}

PacketStatus ExtractPacket(PacketBuffer& buffer, PacketCursor& cursor, std::string& text)
{
    if (cursor.remaining <= 0)
        return PacketStatus::Incomplete;
    if (buffer.length + cursor.remaining < HeadBytes) {
        Consume(buffer, cursor, cursor.remaining);
        return PacketStatus::Incomplete;
    }
    if (buffer.length < HeadBytes)
        Consume(buffer, cursor, HeadBytes - buffer.length);

    const char* head = buffer.data.get();
    if (head[0] != 0)
        KernelLog::Error("packet head flag %d is invalid", static_cast<int>(static_cast<signed char>(head[0])));

    int32_t body = static_cast<int32_t>(ReadBigEndian32(head + 1));
    if (body < 4 || body > buffer.maxBody) {
        KernelLog::Error("packet body length %d is out of range", body);
        buffer.length = 0;
        return PacketStatus::Refused;
    }
    const int packetBytes = body + HeadBytes;
    if (packetBytes - buffer.length > cursor.remaining) {
        // A long packet reserves its whole size once instead of growing block by block.
        buffer.Reserve(packetBytes);
        Consume(buffer, cursor, cursor.remaining);
        return PacketStatus::Incomplete;
    }
    Consume(buffer, cursor, packetBytes - buffer.length);

    uint32_t textLength = ReadBigEndian32(buffer.data.get() + 5);
    if (textLength != static_cast<uint32_t>(body - 4)) {
        KernelLog::Error("command body length is %d, but packet body length is %d", static_cast<int>(textLength),
                         body);
    }
    size_t take = std::min<uint64_t>(textLength, static_cast<uint64_t>(body - 4));
    text.assign(buffer.data.get() + TextHeadBytes, take);
    buffer.length = 0;
    return PacketStatus::Complete;
}
