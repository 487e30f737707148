// Decoder of the chunked transfer coding, fed with bytes as they arrive. Used by both clients.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/system/error_code.hpp>

namespace framework {

class ChunkDecoder {
public:
    enum Status {
        NeedMore,  // all input used; feed more
        Piece,     // piece holds body bytes (part or all of a chunk)
        Done,      // the last chunk and the trailer have been read
        Failed     // error says why; the body is unusable
    };

    // One thread. Takes bytes from data (sets *used to how many) and returns the next event.
    // Sizes are read in 64 bits; an overflowing or non-hex size, a missing CRLF or a body beyond
    // MaxBodyBytes fails.
    Status Next(const char* data, std::size_t size, std::size_t* used, std::string& piece,
                boost::system::error_code& error);

    bool IsDone() const { return state_ == State::Done; }
    int64_t BodyBytes() const { return total_; }

    // Where the decoder stands, for the clients' log lines: at a size line (or the trailer), or
    // inside a chunk's data (or its closing CRLF).
    bool AtSizeLine() const { return state_ == State::SizeLine || state_ == State::Trailer; }
    bool InChunk() const { return state_ == State::Data || state_ == State::DataEnd; }
    // The latest chunk's size, its bytes not yet handed out, and how many size lines were read.
    uint64_t ChunkSize() const { return chunkSize_; }
    uint64_t ChunkRemaining() const { return remaining_; }
    int SizeLines() const { return sizeLines_; }
    // Bytes of a line (size line or trailer) collected and not yet complete.
    std::size_t PartialLineBytes() const { return line_.size(); }

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Done, Failed };

    Status Fail(boost::system::error_code& error, boost::system::error_code code);
    bool ParseSizeLine(uint64_t* size) const;

    State state_ = State::SizeLine;
    std::string line_;         // the size line or trailer line being collected
    uint64_t remaining_ = 0;   // bytes of the current chunk not yet handed out
    uint64_t chunkSize_ = 0;
    int sizeLines_ = 0;
    int64_t total_ = 0;        // body bytes announced so far
    int trailerBytes_ = 0;
};

}  // namespace framework
