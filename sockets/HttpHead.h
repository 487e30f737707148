// The head of an HTTP response as the GET socket reads it, and how its body is framed. Any
// thread: no state.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sockets {

struct HttpHead {
    enum class Framing {
        Length,   // Content-Length bytes
        Chunked,  // "Transfer-Encoding: chunked": it frames the body whatever Content-Length says
        ToClose,  // neither: the body runs to the end of the connection
        Refused   // no one can tell where the body ends: a Content-Length that is not decimal
                  // digits, two that differ, or a transfer coding other than chunked
    };

    int status = 0;
    // By lower-case name; a name given twice keeps its last value.
    std::map<std::string, std::string> headers;
    Framing framing = Framing::ToClose;
    uint64_t contentLength = 0;  // with Framing::Length
};

// Decimal digits only, at most 19 of them (so the value cannot overflow), and no more than
// limit; false on anything else, out untouched. For status codes, lengths and ports.
bool ParseHttpDigits(const std::string& text, uint64_t limit, uint64_t& out);

// The head's text without its blank line. False when the first line is not "HTTP/..." followed
// by a blank and a three-digit status code.
bool ParseHttpHead(const std::string& head, HttpHead* out);

}  // namespace sockets
