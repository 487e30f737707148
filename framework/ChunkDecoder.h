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

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Done, Failed };

    Status Fail(boost::system::error_code& error, boost::system::error_code code);
    bool ParseSizeLine(uint64_t* size) const;

    State state_ = State::SizeLine;
    std::string line_;         // the size line or trailer line being collected
    uint64_t remaining_ = 0;   // bytes of the current chunk not yet handed out
    int64_t total_ = 0;        // body bytes announced so far
    int trailerBytes_ = 0;
};

}  // namespace framework
