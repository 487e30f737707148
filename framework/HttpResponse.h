// The parsed head of an HTTP response.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>

#include <boost/noncopyable.hpp>

#include "IOBuffer.h"

namespace framework {

// The parts of a status line "VERSION CODE REASON": letters, '/', digits and dots; decimal
// digits; letters, digits, '_', blanks and '-', then nothing but white space. Parsed by hand in
// one pass, so a line of any length costs time in proportion to its length.
struct StatusLine {
    std::string version;
    std::string code;
    std::string reason;
};

// Any thread. False when the line does not have that form.
bool ParseStatusLine(const std::string& line, StatusLine* out);

// How the body of a response is framed by its Transfer-Encoding lines.
enum class TransferCoding {
    None,        // no coding (or only "identity"): Content-Length or the end of the connection
    Chunked,     // exactly "chunked": it frames the body, whatever Content-Length says
    Unsupported  // any other coding, or chunked more than once
};

class HttpResponse : private boost::noncopyable {
public:
    // Any thread. head holds the received head up to and including its blank line.
    explicit HttpResponse(const IOBuffer& head);

    bool Parse();
    bool IsParsed() const { return parsed_; }
    // Names compared without regard to case; the first match in byte order of the stored names.
    std::string GetHeader(const std::string& name) const;
    // "Content-Length" as decimal digits; -1 when absent, empty or anything else, and when the
    // body is chunked (chunked framing wins over a length).
    int64_t GetContentLength() const;
    // From every Transfer-Encoding line, in order.
    TransferCoding GetTransferCoding() const;
    // From "Content-Range: bytes a-b/c"; both -1 without the header or with bad numbers; left as
    // they were when the header has another form.
    void GetContentRange(int64_t& start, int64_t& end) const;
    // Status line and headers in received order, as text.
    std::string ToString() const;
    // The same with the values of Set-Cookie left out, for log lines.
    std::string ToLogString() const;

    const std::string& GetVersion() const { return version_; }
    int GetStatus() const { return status_; }
    const std::string& GetReason() const { return reason_; }
    const std::list<std::pair<std::string, std::string>>& GetHeaderOrder() const { return headerOrder_; }
    const std::string& GetRawHead() const { return rawHead_; }

private:
    std::string version_;
    int status_;
    std::string reason_;
    std::map<std::string, std::string> headers_;
    std::list<std::pair<std::string, std::string>> headerOrder_;
    std::string rawHead_;
    bool parsed_;
};

}  // namespace framework
