// A block of bytes under shared ownership: copies share the storage. The valid bytes are
// data[begin, end).
#pragma once

#include <cstddef>
#include <string>

#include <boost/shared_array.hpp>

namespace framework {

class IOBuffer {
public:
    // size zero bytes (no storage for 0: the empty block).
    explicit IOBuffer(int size = 0);
    // A copy of the text's bytes, no terminator added.
    explicit IOBuffer(const std::string& text);
    // A copy of size bytes.
    IOBuffer(const char* bytes, std::size_t size);
    // size bytes left unset, for a reader that fills them at once.
    static IOBuffer Allocate(int size);

    int begin() const { return begin_; }
    int end() const { return end_; }
    int capacity() const { return capacity_; }
    int size() const { return end_ - begin_; }
    bool empty() const { return end_ == begin_; }
    // The first valid byte (null for the empty block); writable only while the block is being filled.
    char* bytes() const { return data_ ? data_.get() + begin_ : nullptr; }
    const boost::shared_array<char>& data() const { return data_; }
    std::string ToString() const { return empty() ? std::string() : std::string(bytes(), size()); }

private:
    int begin_;
    int end_;
    boost::shared_array<char> data_;
    int capacity_;
};

}  // namespace framework
