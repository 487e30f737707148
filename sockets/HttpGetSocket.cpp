#include "HttpGetSocket.h"

#include <algorithm>
#include <cctype>

#include "HttpHead.h"
#include "Ipv4Address.h"

namespace sockets {

namespace {

constexpr size_t MaxCollectedContent = 64u * 1024 * 1024;

}  // namespace

HttpGetSocket::HttpGetSocket(SocketHandler& handler, const std::string& url) : TcpSocket(handler), url_(url)
{
    if (!ParseUrl(url)) {
        SetCloseAndDelete();
        return;
    }
    Open(Ipv4Address(host_, static_cast<uint16_t>(port_)));
}

HttpGetSocket::~HttpGetSocket() = default;

bool HttpGetSocket::ParseUrl(const std::string& url)
{
    // Outside text never changes what the request line says.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    const std::string scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return false;
    size_t hostStart = scheme.size();
    size_t pathStart = url.find_first_of("/?", hostStart);
    std::string authority = url.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
    path_ = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    if (!path_.empty() && path_[0] == '?')
        path_ = "/" + path_;
    size_t colon = authority.find(':');
    host_ = authority.substr(0, colon);
    if (colon != std::string::npos) {
        uint64_t port = 0;
        if (!ParseHttpDigits(authority.substr(colon + 1), 65535, port) || port == 0)
            return false;
        port_ = static_cast<int>(port);
    }
    return !host_.empty();
}

void HttpGetSocket::OnConnect()
{
    std::string request = "GET " + path_ + " HTTP/1.1\r\n";
    request += "Host: " + host_ + ":" + std::to_string(port_) + "\r\n";
    request += "Accept: */*\r\n";
    request += "Connection: close\r\n\r\n";
    Send(request);
}

std::string HttpGetSocket::GetHeader(const std::string& lowerName) const
{
    auto found = headers_.find(lowerName);
    return found == headers_.end() ? std::string() : found->second;
}

bool HttpGetSocket::ParseHead()
{
    HttpHead head;
    if (!ParseHttpHead(head_, &head) || head.framing == HttpHead::Framing::Refused)
        return false;
    status_ = head.status;
    headers_ = head.headers;
    chunked_ = head.framing == HttpHead::Framing::Chunked;
    hasContentLength_ = head.framing == HttpHead::Framing::Length;
    contentLength_ = hasContentLength_ ? head.contentLength : 0;
    return true;
}

void HttpGetSocket::SetDiscardBody(bool discard)
{
    discardBody_ = discard;
    // A chunked body must be read to find its end.
    if (headDone_ && !chunked_)
        SetDiscardInput(discard);
}

void HttpGetSocket::OnRawData(const char* bytes, size_t count)
{
    if (CloseAndDelete())
        return;
    if (headDone_) {
        OnBody(bytes, count);
        return;
    }
    const size_t before = head_.size();
    size_t searchFrom = before >= 3 ? before - 3 : 0;
    head_.append(bytes, count);
    size_t end = head_.find("\r\n\r\n", searchFrom);
    if (end == std::string::npos) {
        if (head_.size() > MaxHeadBytes)
            SetCloseAndDelete();
        return;
    }
    if (end > MaxHeadBytes) {
        SetCloseAndDelete();
        return;
    }
    // The end of the head lies in this block, so the body's first bytes do too: they are passed
    // where they were received.
    const size_t bodyStart = end + 4;
    const char* body = bytes + (bodyStart - before);
    const size_t bodyBytes = head_.size() - bodyStart;
    head_.resize(end);
    headDone_ = true;
    if (!ParseHead()) {
        SetCloseAndDelete();
        return;
    }
    if (discardBody_ && !chunked_)
        SetDiscardInput(true);
    OnHeaderComplete();
    if (bodyBytes > 0 && !CloseAndDelete())
        OnBody(body, bodyBytes);
}

void HttpGetSocket::OnBody(const char* bytes, size_t count)
{
    if (!chunked_) {
        OnData(bytes, count);
        return;
    }
    size_t used = 0;
    ChunkedBody::Status status = chunks_.Feed(bytes, count, &used, [this](const char* data, size_t length) {
        if (!CloseAndDelete())
            OnData(data, length);
    });
    if (CloseAndDelete())
        return;
    if (status == ChunkedBody::Status::Failed) {
        SetCloseAndDelete();
    } else if (status == ChunkedBody::Status::Done && !complete_) {
        complete_ = true;
        ReportContentOnce();
        SetCloseAndDelete();
    }
}

void HttpGetSocket::OnData(const char* bytes, size_t count)
{
    if (content_.size() + count > MaxCollectedContent) {
        SetCloseAndDelete();
        return;
    }
    if (bytes != nullptr)
        content_.append(bytes, count);
    else
        content_.append(count, '\0');
    if (hasContentLength_ && content_.size() >= contentLength_ && !complete_) {
        complete_ = true;
        ReportContentOnce();
        SetCloseAndDelete();
    }
}

void HttpGetSocket::ReportContentOnce()
{
    if (contentReported_)
        return;
    contentReported_ = true;
    OnContent();
}

void HttpGetSocket::OnRemoved()
{
    TcpSocket::OnRemoved();
    if (!complete_)
        ReportContentOnce();
}

}  // namespace sockets
