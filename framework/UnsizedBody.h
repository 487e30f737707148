// A response body without Content-Length, cut into pieces as its bytes arrive: decoded from the
// chunked coding when the response says "Transfer-Encoding: chunked", else everything up to the
// end of the connection. Both clients read such bodies through it.
#pragma once

#include <cstdint>
#include <string>

#include <boost/system/error_code.hpp>

#include "ChunkDecoder.h"

namespace framework {

class HttpResponse;

class UnsizedBody {
public:
    enum Status { Piece, Done, Failed, NeedMore };

    // One thread (the client's). Starts a new body.
    void Reset(bool transferChunked);
    // Takes what it uses from buffered. Piece: piece holds the next bytes, at Position() before
    // the call. Failed: error says why (bad chunk, body beyond the cap).
    Status Next(std::string& buffered, std::string& piece, boost::system::error_code& error);
    // The connection has ended with nothing buffered: the end of a body read to the end, but a
    // chunked body cut short (truncated_body).
    Status AtEnd(boost::system::error_code& error);
    // Decoded bytes handed out so far.
    int64_t Position() const { return position_; }
    bool IsDone() const { return done_; }
    // The chunk decoder of a chunked body; null for a body read to the end.
    const ChunkDecoder* Decoder() const { return transferChunked_ ? &decoder_ : nullptr; }

private:
    ChunkDecoder decoder_;
    bool transferChunked_ = false;
    int64_t position_ = 0;
    bool done_ = false;
};

// Content-Length, chunking and first offset of a parsed head.
struct BodyFraming {
    int64_t contentLength = -1;   // -1: none
    bool chunked = false;         // no Content-Length
    bool transferChunked = false; // "Transfer-Encoding: chunked"
    int64_t offset = 0;           // Content-Range start, else 0
};

// Any thread. "Transfer-Encoding: chunked" frames the body whatever Content-Length says. Without
// it: bad_content_length when a Content-Length is not decimal digits, conflicting_length when two
// differ. unsupported_coding for any transfer coding but chunked.
boost::system::error_code GetBodyFraming(const HttpResponse& response, BodyFraming* framing);

}  // namespace framework
