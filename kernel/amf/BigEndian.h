// Big-endian numbers of the AMF formats and the ".sol" file, in one place.
#pragma once

#include <cstdint>
#include <cstring>

#include "IOBuffer.h"

namespace big_endian {

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

inline double ReadDouble(const uint8_t* p)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void StoreU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void StoreU32(uint8_t* p, uint32_t v)
{
    for (int i = 3; i >= 0; --i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

inline void AppendU8(IOBuffer& buffer, uint8_t v) { buffer.Append(&v, 1); }

inline void AppendU16(IOBuffer& buffer, uint16_t v)
{
    uint8_t bytes[2];
    StoreU16(bytes, v);
    buffer.Append(bytes, 2);
}

inline void AppendU32(IOBuffer& buffer, uint32_t v)
{
    uint8_t bytes[4];
    StoreU32(bytes, v);
    buffer.Append(bytes, 4);
}

inline void AppendDouble(IOBuffer& buffer, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    uint8_t bytes[8];
    for (int i = 7; i >= 0; --i, bits >>= 8)
        bytes[i] = static_cast<uint8_t>(bits);
    buffer.Append(bytes, 8);
}

}  // namespace big_endian
