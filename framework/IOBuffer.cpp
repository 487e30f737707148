#include "IOBuffer.h"

#include <cstring>

namespace framework {

IOBuffer::IOBuffer(int size) : begin_(0), end_(size > 0 ? size : 0), capacity_(end_)
{
    if (capacity_ > 0) {
        data_.reset(new char[capacity_]);
        std::memset(data_.get(), 0, capacity_);
    }
}

IOBuffer::IOBuffer(const std::string& text) : IOBuffer(text.data(), text.size()) {}

IOBuffer::IOBuffer(const char* bytes, std::size_t size)
    : begin_(0), end_(static_cast<int>(size)), capacity_(static_cast<int>(size))
{
    if (size > 0) {
        data_.reset(new char[size]);
        std::memcpy(data_.get(), bytes, size);
    }
}

IOBuffer IOBuffer::Allocate(int size)
{
    IOBuffer buffer;
    if (size > 0) {
        buffer.data_.reset(new char[size]);
        buffer.end_ = buffer.capacity_ = size;
    }
    return buffer;
}

}  // namespace framework
