#include "ChunkedBody.h"

namespace sockets {

bool ChunkedBody::ParseSizeLine(uint64_t* size) const
{
    // hex digits, optional blanks, an optional ";extension"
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

ChunkedBody::Status ChunkedBody::Step(const char* bytes, size_t count, size_t* at)
{
    switch (state_) {
    case State::Done:
        return Status::Done;
    case State::Failed:
        return Status::Failed;
    case State::SizeLine:
    case State::Trailer: {
        while (*at < count && (line_.empty() || line_.back() != '\n')) {
            line_.push_back(bytes[(*at)++]);
            if (line_.size() > MaxLineBytes || (state_ == State::Trailer && ++trailerBytes_ > MaxTrailerBytes)) {
                state_ = State::Failed;
                return Status::Failed;
            }
        }
        if (line_.empty() || line_.back() != '\n')
            return Status::More;
        if (line_.size() < 2 || line_[line_.size() - 2] != '\r') {
            state_ = State::Failed;
            return Status::Failed;
        }
        line_.resize(line_.size() - 2);
        if (state_ == State::Trailer) {
            bool last = line_.empty();
            line_.clear();
            if (last) {
                state_ = State::Done;
                return Status::Done;
            }
            return Status::More;
        }
        uint64_t size = 0;
        if (!ParseSizeLine(&size)) {
            state_ = State::Failed;
            return Status::Failed;
        }
        line_.clear();
        remaining_ = size;
        state_ = size == 0 ? State::Trailer : State::Data;
        return Status::More;
    }
    case State::Data: {
        size_t take = count - *at;
        if (take > remaining_)
            take = static_cast<size_t>(remaining_);
        dataStart_ = *at;
        dataLength_ = take;
        *at += take;
        remaining_ -= take;
        if (remaining_ == 0)
            state_ = State::DataEnd;
        return Status::More;
    }
    case State::DataEnd: {
        while (*at < count && line_.size() < 2)
            line_.push_back(bytes[(*at)++]);
        if (line_.size() < 2)
            return Status::More;
        if (line_ != "\r\n") {
            state_ = State::Failed;
            return Status::Failed;
        }
        line_.clear();
        state_ = State::SizeLine;
        return Status::More;
    }
    }
    return Status::Failed;
}

}  // namespace sockets
