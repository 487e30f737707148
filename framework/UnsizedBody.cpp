#include "UnsizedBody.h"

#include "FrameworkError.h"
#include "HttpLimits.h"
#include "HttpResponse.h"
#include "StringUtil.h"

namespace framework {

void UnsizedBody::Reset(bool transferChunked)
{
    decoder_ = ChunkDecoder();
    transferChunked_ = transferChunked;
    position_ = 0;
    done_ = false;
}

UnsizedBody::Status UnsizedBody::Next(std::string& buffered, std::string& piece, boost::system::error_code& error)
{
    error = boost::system::error_code();
    if (done_)
        return Done;
    if (!transferChunked_) {
        if (buffered.empty())
            return NeedMore;
        if (position_ + static_cast<int64_t>(buffered.size()) >= MaxBodyBytes) {
            error = error::body_too_large;
            return Failed;
        }
        piece.swap(buffered);
        buffered.clear();
        position_ += static_cast<int64_t>(piece.size());
        return Piece;
    }
    std::size_t used = 0;
    ChunkDecoder::Status status = decoder_.Next(buffered.data(), buffered.size(), &used, piece, error);
    buffered.erase(0, used);
    switch (status) {
    case ChunkDecoder::Piece:
        position_ += static_cast<int64_t>(piece.size());
        return Piece;
    case ChunkDecoder::Done:
        done_ = true;
        return Done;
    case ChunkDecoder::Failed:
        return Failed;
    case ChunkDecoder::NeedMore:
        break;
    }
    return NeedMore;
}

UnsizedBody::Status UnsizedBody::AtEnd(boost::system::error_code& error)
{
    if (transferChunked_ && !done_) {
        error = error::truncated_body;
        return Failed;
    }
    error = boost::system::error_code();
    done_ = true;
    return Done;
}

boost::system::error_code GetBodyFraming(const HttpResponse& response, BodyFraming* framing)
{
    // Chunked framing wins over any Content-Length; without it, every Content-Length must be
    // digits and all of them must agree, else no one can tell where the body ends.
    switch (response.GetTransferCoding()) {
    case TransferCoding::Unsupported:
        return error::unsupported_coding;
    case TransferCoding::Chunked:
        framing->contentLength = -1;
        framing->transferChunked = true;
        break;
    case TransferCoding::None: {
        int64_t length = -1;
        for (const auto& entry : response.GetHeaderOrder()) {
            if (ToLowerAscii(entry.first) != "content-length")
                continue;
            int64_t value = 0;
            if (!ParseDigitsInt64(entry.second, &value))
                return error::bad_content_length;
            if (length >= 0 && value != length)
                return error::conflicting_length;
            length = value;
        }
        framing->contentLength = length;
        framing->transferChunked = false;
        break;
    }
    }
    framing->chunked = framing->contentLength == -1;
    int64_t rangeStart = -1;
    int64_t rangeEnd = -1;
    response.GetContentRange(rangeStart, rangeEnd);
    framing->offset = rangeStart >= 0 ? rangeStart : 0;
    return boost::system::error_code();
}

}  // namespace framework
