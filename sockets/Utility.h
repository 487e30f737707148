// Text helpers of the library. Any thread.
#pragma once

#include <string>

namespace sockets {

class Utility {
public:
    // Every two-byte UTF-8 sequence (110xxxxx 10xxxxxx) becomes the one byte holding the low
    // eight bits of its code point; every other byte is copied unchanged.
    static std::string FromUtf8(const std::string& text);
};

}  // namespace sockets
