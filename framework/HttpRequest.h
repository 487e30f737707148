// An HTTP/1.1 GET request built from a URL with a fixed set of default headers.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

namespace framework {

class HttpRequest : private boost::noncopyable {
public:
    // Any thread. Null when the URL has no host, names a port outside 1..65535, or holds a
    // control character or a blank (which would change the request line). The range ends are
    // -1 for open.
    static boost::shared_ptr<HttpRequest> Create(const std::string& url, const std::string& referer,
                                                 int64_t start, int64_t end);

    // One thread at a time (the owner of the download).
    std::string GetHeader(const std::string& name) const;
    // A new name goes last; an existing one keeps its place. A name or value holding a control
    // character (CR and LF included), or a name holding ':' or a blank, is refused: false.
    bool SetHeader(const std::string& name, const std::string& value);
    void RemoveHeader(const std::string& name);
    // "Host" set to text; an empty or refused text changes nothing.
    bool SetHost(const std::string& text);
    void SetRange(int64_t start, int64_t end);
    // Aims the request at a proxy: absolute path, Proxy-Connection in place of Connection.
    void SetProxy(const std::string& host, int port);
    // Host and port of the Host header (port 80 when absent or not a number); nothing changes
    // when there is no Host header.
    void GetHostPort(std::string& host, int& port) const;
    // The wire text: request line, headers in order, blank line.
    std::string ToString() const;

    const std::string& GetMethod() const { return method_; }
    const std::string& GetPath() const { return path_; }
    // False (path unchanged) for a path holding a control character or a blank.
    bool SetPath(const std::string& path);
    const std::list<std::pair<std::string, std::string>>& GetHeaderOrder() const { return headerOrder_; }
    const std::string& GetProxyHost() const { return proxyHost_; }
    int GetProxyPort() const { return proxyPort_; }

    // The serialised request the client writes from.
    std::string wireText;

private:
    HttpRequest() : method_("GET"), version_("HTTP/1.1"), proxyPort_(0) {}

    std::string method_;
    std::string path_;
    std::string version_;
    std::map<std::string, std::string> headers_;
    std::list<std::pair<std::string, std::string>> headerOrder_;
    std::string proxyHost_;
    int proxyPort_;
};

// The User-Agent every request carries unless the caller sets another.
extern const char* const DefaultUserAgent;

// Any thread. True when text may stand in a request line: no control character and no blank.
bool IsSafeRequestTarget(const std::string& text);

}  // namespace framework
