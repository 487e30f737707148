#include "GetHttpFile.h"

#include "FrameworkError.h"
#include "HttpClient.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "Log.h"
#include "StringUtil.h"

namespace framework {

boost::shared_ptr<GetHttpFile> GetHttpFile::Create(boost::asio::io_service& service)
{
    return boost::shared_ptr<GetHttpFile>(new GetHttpFile(service));
}

GetHttpFile::GetHttpFile(boost::asio::io_service& service)
    : ioService_(service), contentLength_(0), async_(false), stopped_(false), reported_(false), redirects_(0)
{
}

void GetHttpFile::Report(const IOBuffer& body, const boost::system::error_code& error)
{
    if (reported_ || stopped_)
        return;
    reported_ = true;
    // Hold ourselves: the callback may drop the owner's last reference.
    boost::shared_ptr<GetHttpFile> self = shared_from_this();
    callback_(body, error);
}

bool GetHttpFile::StartClient()
{
    client_ = HttpClient::Create(async_, ioService_, boost::weak_ptr<ClientHandler>(shared_from_this()), request_,
                                 timeouts);
    if (!client_) {
        Fail(error::no_client);
        return false;
    }
    client_->Start();
    return true;
}

void GetHttpFile::Start(const std::string& url, const std::string& referer, bool async, int64_t rangeStart,
                        int64_t rangeEnd, DownloadCallback callback)
{
    boost::shared_ptr<GetHttpFile> self = shared_from_this();
    callback_ = callback;
    body_.clear();
    reported_ = false;
    redirects_ = 0;
    async_ = async;
    request_ = HttpRequest::Create(url, referer, rangeStart, rangeEnd);
    if (!request_) {
        Fail(error::bad_url);
        return;
    }
    if (!userAgent.empty() && !request_->SetHeader("User-Agent", userAgent)) {
        Fail(error::bad_url);
        return;
    }
    if (!cookie.empty() && !request_->SetHeader("Cookie", cookie)) {
        Fail(error::bad_url);
        return;
    }
    if (!proxyHost.empty() && proxyPort != 0)
        request_->SetProxy(proxyHost, proxyPort);
    if (!StartClient())
        return;
    // A blocking exchange is over here; one that ended without a report (an exception inside
    // the client) still reports once.
    if (!async_)
        Fail(error::no_body);
}

void GetHttpFile::Stop()
{
    if (client_) {
        client_->Stop();
        client_.reset();
    }
    stopped_ = true;
}

void GetHttpFile::OnResolve(boost::system::error_code& error)
{
    if (stopped_ || !error)
        return;
    Fail(error);
}

void GetHttpFile::OnWrite(boost::system::error_code& error) { OnResolve(error); }

void GetHttpFile::OnConnect(boost::system::error_code& error)
{
    if (stopped_)
        return;
    if (error) {
        Fail(error);
        return;
    }
    client_->SendRequest();
}

void GetHttpFile::OnReadHeader(boost::system::error_code& error, boost::shared_ptr<HttpResponse> response)
{
    if (stopped_)
        return;
    if (error) {
        Fail(error);
        return;
    }
    if (!response) {
        Fail(error::bad_response);
        return;
    }
    Log(GetLogger("fw"), LOG_EVENT, "%s(%d) [%p] Response  ok!!\n%s\n", "framework::GetHttpFile::OnReadHeader",
        __LINE__, static_cast<void*>(this), response->ToLogString().c_str());
    int status = response->GetStatus();
    status_ = status;
    if (status == 200 || status == 206) {
        contentLength_ = response->GetContentLength();
        if (contentLength_ > 0 && contentLength_ < MaxBodyBytes) {
            client_->ReadContent(static_cast<uint32_t>(contentLength_));
        } else if (client_->IsChunked()) {
            client_->ReadChunk();
        } else {
            Log(GetLogger("fw"), LOG_WARN, "%s(%d) No ContentLength But Not Chunked\n",
                "framework::GetHttpFile::OnReadHeader", __LINE__);
            if (contentLength_ == 0)
                Report(IOBuffer(), boost::system::error_code());
            else
                Fail(error::body_too_large);
        }
    } else if (status == 301 || status == 302) {
        Redirect(*response);
    } else {
        Fail(error::unexpected_status);
    }
}

void GetHttpFile::Redirect(const HttpResponse& response)
{
    if (++redirects_ > MaxRedirects) {
        Fail(error::too_many_redirects);
        return;
    }
    std::string location = response.GetHeader("Location");
    if (location.empty() || !IsSafeRequestTarget(location)) {
        Fail(error::bad_redirect);
        return;
    }
    std::string host;
    std::string path = location;
    if (location.compare(0, 7, "http://") == 0) {
        size_t slash = location.find('/', 7);
        host = slash == std::string::npos ? location.substr(7) : location.substr(7, slash - 7);
        path = slash == std::string::npos ? std::string("/") : location.substr(slash);
    }
    if (!host.empty()) {
        size_t colon = host.find(':');
        int64_t port = 0;
        if (colon != std::string::npos &&
            (!ParseDigitsInt64(host.substr(colon + 1), &port) || port < 1 || port > 65535)) {
            Fail(error::bad_port);
            return;
        }
        // Credentials and the page we came from stay with the host they were meant for.
        if (ToLowerAscii(host) != ToLowerAscii(request_->GetHeader("Host"))) {
            request_->RemoveHeader("Cookie");
            request_->RemoveHeader("Referer");
        }
        request_->SetHost(host);
    }
    if (!request_->SetPath(path)) {
        Fail(error::bad_redirect);
        return;
    }
    StartClient();
}

void GetHttpFile::OnReadContent(boost::system::error_code& error, IOBuffer& buffer, int64_t offset)
{
    if (stopped_)
        return;
    if (error) {
        Fail(error);
        return;
    }
    Report(buffer, error);
    if (offset + buffer.size() != contentLength_)
        Log(GetLogger("fw"), LOG_INFO, "%s(%d) ReceivedLength != ContentLength\n",
            "framework::GetHttpFile::OnReadContent", __LINE__);
}

void GetHttpFile::OnReadChunk(boost::system::error_code& error, IOBuffer& chunk, int64_t)
{
    if (stopped_)
        return;
    if (error && error != boost::asio::error::eof) {
        Fail(error);
        return;
    }
    if (chunk.empty()) {
        IOBuffer body = body_.empty() ? IOBuffer() : IOBuffer(body_.data(), body_.size());
        body_.clear();
        Report(body, error);
        Log(GetLogger("fw"), LOG_INFO, "%s(%d) Receive Buffer by Chunk\n", "framework::GetHttpFile::OnReadChunk",
            __LINE__);
        return;
    }
    if (error) {
        Fail(error);
        return;
    }
    if (static_cast<int64_t>(body_.size()) + chunk.size() >= MaxBodyBytes) {
        Fail(error::body_too_large);
        return;
    }
    // vector growth is amortised: collecting n bytes costs O(n), whatever the piece sizes.
    body_.insert(body_.end(), chunk.bytes(), chunk.bytes() + chunk.size());
    client_->ReadChunk();
}

void GetHttpFile::OnDown()
{
    if (stopped_)
        return;
    Log(GetLogger("fw"), LOG_INFO, "%s(%d) OnDown\n", "framework::GetHttpFile::OnDown", __LINE__);
    Fail(error::no_body);
}

}  // namespace framework
