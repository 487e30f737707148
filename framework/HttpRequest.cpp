#include "HttpRequest.h"

#include <boost/format.hpp>

#include "StringUtil.h"
#include "UrlParts.h"

namespace framework {

const char* const DefaultUserAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; "
    ".NET CLR 3.5.21022; .NET CLR 3.0.4506.2152; .NET CLR 3.5.30729)";

bool IsSafeRequestTarget(const std::string& text)
{
    return !HasControlCharacter(text) && text.find(' ') == std::string::npos;
}

boost::shared_ptr<HttpRequest> HttpRequest::Create(const std::string& url, const std::string& referer,
                                                   int64_t start, int64_t end)
{
    if (!IsSafeRequestTarget(url))
        return boost::shared_ptr<HttpRequest>();
    UrlParts parts = SplitUrl(url);
    if (parts.scheme.empty() || parts.host.empty() || parts.path.empty())
        return boost::shared_ptr<HttpRequest>();
    if (!parts.port.empty()) {
        int64_t port = 0;
        if (!ParseDigitsInt64(parts.port, &port) || port < 1 || port > 65535)
            return boost::shared_ptr<HttpRequest>();
    }
    boost::shared_ptr<HttpRequest> request(new HttpRequest());
    request->path_ = parts.path;
    request->SetHeader("Accept", "*/*");
    request->SetHeader("Accept-Language", "zh-CN");
    if (!referer.empty() && !request->SetHeader("Referer", referer))
        return boost::shared_ptr<HttpRequest>();
    request->SetHeader("User-Agent", DefaultUserAgent);
    request->SetHost(parts.port.empty() ? parts.host : parts.host + ":" + parts.port);
    request->SetHeader("Connection", "Keep-Alive");
    request->SetRange(start, end);
    return request;
}

std::string HttpRequest::GetHeader(const std::string& name) const
{
    auto found = headers_.find(name);
    return found == headers_.end() ? std::string() : found->second;
}

bool HttpRequest::SetHeader(const std::string& name, const std::string& value)
{
    if (name.empty() || HasControlCharacter(name) || name.find_first_of(": ") != std::string::npos ||
        HasControlCharacter(value))
        return false;
    auto found = headers_.find(name);
    if (found == headers_.end()) {
        headers_[name] = value;
        headerOrder_.push_back(std::make_pair(name, value));
        return true;
    }
    found->second = value;
    for (auto& entry : headerOrder_)
        if (entry.first == name)
            entry.second = value;
    return true;
}

void HttpRequest::RemoveHeader(const std::string& name)
{
    if (headers_.erase(name) == 0)
        return;
    headerOrder_.remove_if([&name](const std::pair<std::string, std::string>& entry) { return entry.first == name; });
}

bool HttpRequest::SetHost(const std::string& text)
{
    if (text.empty() || text.find(' ') != std::string::npos)
        return false;
    return SetHeader("Host", text);
}

bool HttpRequest::SetPath(const std::string& path)
{
    if (path.empty() || !IsSafeRequestTarget(path))
        return false;
    path_ = path;
    return true;
}

void HttpRequest::SetRange(int64_t start, int64_t end)
{
    std::string value;
    if (start < 0) {
        if (end <= 0)
            return;
        value = "bytes=-" + std::to_string(end);
    } else if (end < 0) {
        value = "bytes=" + std::to_string(start) + "-";
    } else {
        if (end < start)
            return;
        value = "bytes=" + std::to_string(start) + "-" + std::to_string(end);
    }
    SetHeader("Range", value);
}

void HttpRequest::SetProxy(const std::string& host, int port)
{
    if (path_.compare(0, 7, "http://") != 0)
        path_ = "http://" + GetHeader("Host") + path_;
    RemoveHeader("Connection");
    SetHeader("Proxy-Connection", "Keep-Alive");
    proxyHost_ = host;
    proxyPort_ = port;
}

void HttpRequest::GetHostPort(std::string& host, int& port) const
{
    std::string h = GetHeader("Host");
    if (h.empty())
        return;
    size_t colon = h.find(':');
    host = h.substr(0, colon);
    int32_t value = 80;
    if (colon == std::string::npos || !ParseDecimalInt32(h.substr(colon + 1), &value))
        value = 80;
    port = value;
}

std::string HttpRequest::ToString() const
{
    std::string text = (boost::format("%1% %2% %3%\r\n") % method_ % path_ % version_).str();
    for (const auto& entry : headerOrder_)
        text += (boost::format("%1%: %2%\r\n") % entry.first % entry.second).str();
    text += "\r\n";
    return text;
}

}  // namespace framework
