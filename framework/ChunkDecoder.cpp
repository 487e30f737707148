#include "ChunkDecoder.h"

#include "FrameworkError.h"
#include "HttpLimits.h"

namespace framework {

ChunkDecoder::Status ChunkDecoder::Fail(boost::system::error_code& error, boost::system::error_code code)
{
    state_ = State::Failed;
    error = code;
    return Failed;
}

bool ChunkDecoder::ParseSizeLine(uint64_t* size) const
{
    // hex digits, then optional blanks, then an optional ";extension"
    size_t i = 0;
    uint64_t value = 0;
    for (; i < line_.size(); ++i) {
        char c = line_[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        if (value > (UINT64_MAX >> 4))
            return false;
        value = (value << 4) | digit;
    }
    if (i == 0)
        return false;
    while (i < line_.size() && (line_[i] == ' ' || line_[i] == '\t'))
        ++i;
    if (i < line_.size() && line_[i] != ';')
        return false;
    *size = value;
    return true;
}

ChunkDecoder::Status ChunkDecoder::Next(const char* data, std::size_t size, std::size_t* used, std::string& piece,
                                        boost::system::error_code& error)
{
    *used = 0;
    error = boost::system::error_code();
    while (true) {
        switch (state_) {
        case State::Done:
            return Done;
        case State::Failed:
            error = error::bad_chunk;
            return Failed;
        case State::SizeLine:
        case State::Trailer: {
            // Collect one line up to LF; it must end in CRLF.
            while (*used < size && (line_.empty() || line_.back() != '\n')) {
                line_.push_back(data[(*used)++]);
                if (state_ == State::Trailer && ++trailerBytes_ > MaxTrailerBytes)
                    return Fail(error, error::bad_chunk);
                if (static_cast<int>(line_.size()) > MaxChunkLine)
                    return Fail(error, error::bad_chunk);
            }
            if (line_.empty() || line_.back() != '\n')
                return NeedMore;
            if (line_.size() < 2 || line_[line_.size() - 2] != '\r')
                return Fail(error, error::bad_chunk);
            line_.resize(line_.size() - 2);
            if (state_ == State::Trailer) {
                bool last = line_.empty();
                line_.clear();
                if (last) {
                    state_ = State::Done;
                    return Done;
                }
                continue;
            }
            uint64_t chunkSize = 0;
            if (!ParseSizeLine(&chunkSize))
                return Fail(error, error::bad_chunk);
            line_.clear();
            if (chunkSize >= static_cast<uint64_t>(MaxBodyBytes) ||
                total_ + static_cast<int64_t>(chunkSize) >= MaxBodyBytes)
                return Fail(error, error::body_too_large);
            total_ += static_cast<int64_t>(chunkSize);
            remaining_ = chunkSize;
            chunkSize_ = chunkSize;
            ++sizeLines_;
            state_ = chunkSize == 0 ? State::Trailer : State::Data;
            continue;
        }
        case State::Data: {
            if (*used >= size)
                return NeedMore;
            std::size_t take = size - *used;
            if (take > remaining_)
                take = static_cast<std::size_t>(remaining_);
            piece.assign(data + *used, take);
            *used += take;
            remaining_ -= take;
            if (remaining_ == 0)
                state_ = State::DataEnd;
            return Piece;
        }
        case State::DataEnd: {
            while (*used < size && line_.size() < 2)
                line_.push_back(data[(*used)++]);
            if (line_.size() < 2)
                return NeedMore;
            if (line_ != "\r\n")
                return Fail(error, error::bad_chunk);
            line_.clear();
            state_ = State::SizeLine;
            continue;
        }
        }
    }
}

}  // namespace framework
