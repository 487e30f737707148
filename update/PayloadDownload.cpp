#include "PayloadDownload.h"

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

#include "framework/FrameworkError.h"
#include "framework/HttpClient.h"
#include "framework/HttpRequest.h"
#include "framework/HttpResponse.h"
#include "framework/StringUtil.h"

boost::shared_ptr<PayloadDownload> PayloadDownload::Create(boost::asio::io_service& service)
{
    return boost::shared_ptr<PayloadDownload>(new PayloadDownload(service));
}

boost::system::error_code PayloadDownload::Run(const std::string& url, const std::string& userAgent,
                                               const framework::HttpTimeouts& timeouts, int64_t maxBytes, Sink sink)
{
    boost::shared_ptr<PayloadDownload> self = shared_from_this();
    sink_ = std::move(sink);
    maxBytes_ = maxBytes;
    received_ = 0;
    request_ = framework::HttpRequest::Create(url, "", -1, -1);
    if (!request_ || (!userAgent.empty() && !request_->SetHeader("User-Agent", userAgent)))
        return framework::error::bad_url;
    for (int redirects = 0;; ++redirects) {
        state_ = State::Connecting;
        error_ = boost::system::error_code();
        contentLength_ = -1;
        client_ = framework::HttpClient::Create(false, ioService_, boost::weak_ptr<ClientHandler>(self), request_,
                                                timeouts);
        if (!client_)
            return framework::error::no_client;
        // The blocking client has connected and read the head when Start returns; the body is
        // read here, one piece per call, so no call nests inside another.
        client_->Start();
        while (state_ == State::Content && !stopped_)
            client_->ReadContent(PayloadPieceBytes);
        while (state_ == State::Unsized && !stopped_)
            client_->ReadChunk();
        if (state_ != State::Redirect || stopped_)
            break;
        if (redirects + 1 > framework::MaxRedirects)
            return framework::error::too_many_redirects;
    }
    if (stopped_)
        return boost::asio::error::operation_aborted;
    if (state_ == State::Done)
        return boost::system::error_code();
    return error_ ? error_ : boost::system::error_code(framework::error::no_body);
}

void PayloadDownload::Stop()
{
    stopped_ = true;
    if (client_)
        client_->Stop();
}

void PayloadDownload::Fail(const boost::system::error_code& error)
{
    if (state_ == State::Done || state_ == State::Failed)
        return;
    state_ = State::Failed;
    error_ = error;
}

bool PayloadDownload::Take(const framework::IOBuffer& bytes)
{
    if (bytes.empty())
        return true;
    if (received_ + bytes.size() > maxBytes_) {
        Fail(framework::error::body_too_large);
        return false;
    }
    if (!sink_(bytes.bytes(), static_cast<size_t>(bytes.size()))) {
        Fail(boost::system::errc::make_error_code(boost::system::errc::io_error));
        return false;
    }
    received_ += bytes.size();
    return true;
}

void PayloadDownload::OnResolve(boost::system::error_code& error)
{
    if (error)
        Fail(error);
}

void PayloadDownload::OnConnect(boost::system::error_code& error)
{
    if (error) {
        Fail(error);
        return;
    }
    client_->SendRequest();
}

void PayloadDownload::OnWrite(boost::system::error_code& error)
{
    if (error)
        Fail(error);
}

void PayloadDownload::OnReadHeader(boost::system::error_code& error,
                                   boost::shared_ptr<framework::HttpResponse> response)
{
    if (error) {
        Fail(error);
        return;
    }
    if (!response) {
        Fail(framework::error::bad_response);
        return;
    }
    int status = response->GetStatus();
    status_ = status;
    if (status == 301 || status == 302) {
        if (FollowRedirect(*response))
            state_ = State::Redirect;
        return;
    }
    if (status != 200 && status != 206) {
        Fail(framework::error::unexpected_status);
        return;
    }
    contentLength_ = response->GetContentLength();
    if (contentLength_ > maxBytes_)
        Fail(framework::error::body_too_large);
    else if (contentLength_ > 0)
        state_ = State::Content;
    else if (client_->IsChunked())
        state_ = State::Unsized;
    else
        state_ = State::Done;  // Content-Length: 0
}

bool PayloadDownload::FollowRedirect(const framework::HttpResponse& response)
{
    std::string location = response.GetHeader("Location");
    if (location.empty() || !framework::IsSafeRequestTarget(location)) {
        Fail(framework::error::bad_redirect);
        return false;
    }
    std::string path = location;
    if (location.compare(0, 7, "http://") == 0) {
        size_t slash = location.find('/', 7);
        std::string host = slash == std::string::npos ? location.substr(7) : location.substr(7, slash - 7);
        path = slash == std::string::npos ? std::string("/") : location.substr(slash);
        size_t colon = host.find(':');
        int64_t port = 0;
        if (colon != std::string::npos &&
            (!framework::ParseDigitsInt64(host.substr(colon + 1), &port) || port < 1 || port > 65535)) {
            Fail(framework::error::bad_port);
            return false;
        }
        if (!host.empty())
            request_->SetHost(host);
    }
    if (!request_->SetPath(path)) {
        Fail(framework::error::bad_redirect);
        return false;
    }
    return true;
}

void PayloadDownload::OnReadContent(boost::system::error_code& error, framework::IOBuffer& buffer, int64_t)
{
    if (!Take(buffer))
        return;
    if (error) {
        // The connection ended before the announced length.
        Fail(error == boost::asio::error::eof ? boost::system::error_code(framework::error::no_body) : error);
        return;
    }
    if (received_ >= contentLength_)
        state_ = State::Done;
}

void PayloadDownload::OnReadChunk(boost::system::error_code& error, framework::IOBuffer& chunk, int64_t)
{
    if (error && error != boost::asio::error::eof) {
        Fail(error);
        return;
    }
    if (chunk.empty()) {
        state_ = State::Done;
        return;
    }
    if (!Take(chunk))
        return;
    if (error)
        state_ = State::Done;
}

void PayloadDownload::OnDown()
{
    if (state_ == State::Content && received_ >= contentLength_)
        state_ = State::Done;
    else
        Fail(framework::error::no_body);
}
