// The codec's growable byte buffer: bytes are appended at the write end and consumed from the
// read position. Kernel thread only. Unrelated to framework::IOBuffer.
#pragma once

#include <cstdint>
#include <string>

class IOBuffer {
public:
    static constexpr uint32_t kDefaultMinChunk = 4096;

    explicit IOBuffer(uint32_t minChunk = kDefaultMinChunk);
    virtual ~IOBuffer();
    IOBuffer(const IOBuffer&) = delete;
    IOBuffer& operator=(const IOBuffer&) = delete;

    // Room for n more bytes after the write end. Throws std::length_error beyond 4 GiB.
    void EnsureSize(uint32_t n);
    void Append(const void* bytes, uint32_t n);
    void Append(const std::string& bytes);
    // Consumes n bytes; the caller has checked that they are unread. Drained: both ends go to 0.
    void Ignore(uint32_t n);

    const uint8_t* ReadPointer() const { return data_ + consumed_; }
    // The unread bytes for a writer that fills in a field after what follows it (a length).
    uint8_t* UnreadBytes() { return data_ + consumed_; }
    // Room for n bytes that a producer (a file read) puts in place itself; Publish makes them
    // readable.
    uint8_t* Room(uint32_t n)
    {
        EnsureSize(n);
        return data_ + published_;
    }
    void Publish(uint32_t n) { published_ += n; }
    uint32_t Unread() const { return published_ - consumed_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t Published() const { return published_; }
    uint32_t Consumed() const { return consumed_; }

private:
    uint8_t* data_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t published_ = 0;
    uint32_t consumed_ = 0;
    uint32_t minChunk_;
};
