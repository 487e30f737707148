// Decoder of a chunked response body, fed with blocks as they arrive. Any thread (one per body).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sockets {

class ChunkedBody {
public:
    enum class Status {
        More,    // all input used; the body goes on
        Done,    // the last chunk and the trailer are read; input after them is left unused
        Failed   // malformed: a size line that is not hexadecimal or too long, a size past 64
                 // bits, data not followed by CRLF, a trailer too long
    };

    // A size line (extensions included) or a trailer line longer than this fails the body.
    static constexpr size_t MaxLineBytes = 4096;
    static constexpr size_t MaxTrailerBytes = 64 * 1024;

    // Decodes what it can of bytes; each run of body bytes goes to sink(data, count) as it is
    // found (pointing into bytes). *used tells how much of bytes was taken.
    template <typename Sink>
    Status Feed(const char* bytes, size_t count, size_t* used, Sink sink)
    {
        size_t at = 0;
        Status status;
        while ((status = Step(bytes, count, &at)) == Status::More && at < count) {
            if (dataLength_ > 0) {
                sink(bytes + dataStart_, dataLength_);
                dataLength_ = 0;
            }
        }
        if (dataLength_ > 0) {
            sink(bytes + dataStart_, dataLength_);
            dataLength_ = 0;
        }
        *used = at;
        return status;
    }

    bool IsDone() const { return state_ == State::Done; }

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Done, Failed };

    // One step from bytes[*at]: may set dataStart_/dataLength_ to a run of body bytes.
    Status Step(const char* bytes, size_t count, size_t* at);
    bool ParseSizeLine(uint64_t* size) const;

    State state_ = State::SizeLine;
    std::string line_;
    uint64_t remaining_ = 0;
    size_t trailerBytes_ = 0;
    size_t dataStart_ = 0;
    size_t dataLength_ = 0;
};

}  // namespace sockets
