// MD5 digests (RFC 1321) of byte blocks, and their hexadecimal form.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace framework {
namespace io {

typedef std::array<uint8_t, 16> MD5Digest;

// One MD5 computation in progress. One thread at a time.
class CMD5 {
public:
    CMD5();
    // Feeds bytes; may be called any number of times before Final.
    void Update(const void* data, uint32_t length);
    // Pads and finishes; Digest is valid afterwards.
    void Final();
    MD5Digest Digest() const;

private:
    void Transform(const uint8_t block[64]);

    uint32_t state_[4];
    uint32_t count_[2];  // bits fed so far, low word first
    uint8_t buffer_[64];
};

// Any thread. MD5 of length bytes (a negative length counts as 0).
MD5Digest GetMD5(const void* data, int length);
// Any thread. 32 lower-case hexadecimal digits in byte order.
std::string ToHexString(const MD5Digest& digest);

}  // namespace io
}  // namespace framework
