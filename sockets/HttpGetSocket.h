// An HTTP/1.1 GET of one "http://host:port/path?query" address (numeric host or localhost).
// The connection opens at construction; the request goes out when it connects. The head is read
// up to a size cap, then every body block goes to OnData: decoded from the chunked coding when
// the answer says "Transfer-Encoding: chunked" (whatever its Content-Length says). An answer whose
// body has no knowable end (a Content-Length that is not digits, two that differ, another
// transfer coding) is refused: the connection closes without OnHeaderComplete. OnContent runs
// once: when the default OnData has collected the whole announced body or the last chunk has
// come, or else when the handler removes the closed connection. Handler thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ChunkedBody.h"
#include "TcpSocket.h"

namespace sockets {

class HttpGetSocket : public TcpSocket {
public:
    // A head longer than this fails the response (the connection is closed).
    static constexpr size_t MaxHeadBytes = 64 * 1024;

    // A bad address or a connect that fails at once flags the socket to close; the caller still
    // hands it to the handler, which then reports OnContent.
    HttpGetSocket(SocketHandler& handler, const std::string& url);
    ~HttpGetSocket() override;

    const std::string& GetUrl() const { return url_; }
    const std::string& GetHost() const { return host_; }
    int GetPort() const { return port_; }
    const std::string& GetPath() const { return path_; }

    // After the head: the status code (0 before or when unreadable) and the Content-Length
    // (0 when none was given, and for a chunked answer).
    int GetStatus() const { return status_; }
    uint64_t GetContentLength() const { return contentLength_; }
    bool HasContentLength() const { return hasContentLength_; }
    bool IsChunked() const { return chunked_; }
    // Header value by lower-case name; empty when absent.
    std::string GetHeader(const std::string& lowerName) const;

    // What the default OnData collected, and whether the whole announced body arrived.
    const std::string& GetContent() const { return content_; }
    bool Complete() const { return complete_; }

    virtual void OnHeaderComplete() {}
    // Body bytes are counted but never copied into this process: OnData then gets a null pointer
    // (the bytes that arrived with the head excepted). For a consumer that drops them.
    void SetDiscardBody(bool discard);

    // A block of body bytes, valid only during the call; it lies inside ReceivedBlock when the
    // socket reads into pooled blocks. The default collects it and, once the announced length is
    // reached, marks the response complete and calls OnContent.
    virtual void OnData(const char* bytes, size_t count);
    virtual void OnContent() {}

    void OnConnect() override;
    void OnRawData(const char* bytes, size_t count) override;
    void OnRemoved() override;

protected:
    void SetComplete() { complete_ = true; }

private:
    bool ParseUrl(const std::string& url);
    bool ParseHead();
    void OnBody(const char* bytes, size_t count);
    void ReportContentOnce();

    std::string url_;
    std::string host_;
    int port_ = 80;
    std::string path_;
    std::string head_;
    bool headDone_ = false;
    int status_ = 0;
    uint64_t contentLength_ = 0;
    bool hasContentLength_ = false;
    bool chunked_ = false;
    ChunkedBody chunks_;
    std::map<std::string, std::string> headers_;
    std::string content_;
    bool complete_ = false;
    bool contentReported_ = false;
    bool discardBody_ = false;
};

}  // namespace sockets
