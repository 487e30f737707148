#include "IOBuffer.h"

#include <cstring>
#include <stdexcept>

IOBuffer::IOBuffer(uint32_t minChunk) : minChunk_(minChunk) {}

IOBuffer::~IOBuffer()
{
    delete[] data_;
    data_ = nullptr;
    capacity_ = published_ = consumed_ = 0;
}

void IOBuffer::EnsureSize(uint32_t n)
{
    if (static_cast<uint64_t>(published_) + n <= capacity_)
        return;
    // Compact when at least half of what was written is already consumed.
    if (consumed_ > 0 && published_ - consumed_ <= consumed_) {
        std::memmove(data_, data_ + consumed_, published_ - consumed_);
        published_ -= consumed_;
        consumed_ = 0;
        if (static_cast<uint64_t>(published_) + n <= capacity_)
            return;
    }
    // Grow by what is needed, by at least a third of the capacity and by at least minChunk.
    uint64_t growth = n;
    if (static_cast<uint64_t>(published_) + n - capacity_ < capacity_ / 3)
        growth = static_cast<uint64_t>(capacity_) + capacity_ / 3 - published_;
    if (growth < minChunk_)
        growth = minChunk_;
    const uint64_t newCapacity = published_ + growth;
    if (newCapacity > UINT32_MAX)
        throw std::length_error("IOBuffer beyond 4 GiB");
    auto* grown = new uint8_t[newCapacity];
    if (published_ > 0)
        std::memcpy(grown, data_, published_);
    delete[] data_;
    data_ = grown;
    capacity_ = static_cast<uint32_t>(newCapacity);
}

void IOBuffer::Append(const void* bytes, uint32_t n)
{
    if (n == 0)
        return;
    EnsureSize(n);
    std::memcpy(data_ + published_, bytes, n);
    published_ += n;
}

void IOBuffer::Append(const std::string& bytes)
{
    if (bytes.size() > UINT32_MAX)
        throw std::length_error("IOBuffer beyond 4 GiB");
    Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void IOBuffer::Ignore(uint32_t n)
{
    consumed_ += n;
    if (consumed_ >= published_)
        consumed_ = published_ = 0;
}
