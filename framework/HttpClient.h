// One HTTP/1.1 exchange over one TCP connection, reported step by step to a ClientHandler that
// asks for the next step from inside each callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "HttpLimits.h"
#include "IOBuffer.h"

namespace framework {

class ClientHandler;
class HttpRequest;

class HttpClient : private boost::noncopyable {
public:
    virtual ~HttpClient() {}
    virtual bool SetRequest(boost::shared_ptr<HttpRequest> request) = 0;
    virtual void Start() = 0;
    virtual void SendRequest(boost::shared_ptr<HttpRequest> request) = 0;
    virtual void SendRequest() = 0;
    virtual void ReadChunk() = 0;
    virtual void ReadContent(uint32_t size) = 0;
    virtual void Stop() = 0;
    virtual bool IsChunked() = 0;
    virtual boost::asio::ip::tcp::endpoint GetRemoteEndpoint() = 0;

    // A blocking client (asynchronous false) or an asynchronous one; it holds the handler weakly
    // and has taken the request.
    static boost::shared_ptr<HttpClient> Create(bool asynchronous, boost::asio::io_service& service,
                                                boost::weak_ptr<ClientHandler> handler,
                                                boost::shared_ptr<HttpRequest> request,
                                                const HttpTimeouts& timeouts = HttpTimeouts());

protected:
    // Where a request goes: its proxy when it names one, else the host and port of its Host header.
    static void ConnectTarget(const HttpRequest& request, std::string& host, int& port);
    // How many body bytes ReadContent(size) hands out next: what remains, at most the body cap.
    static int64_t ContentPiece(uint32_t size, int64_t received, int64_t contentLength);
    // Reports a known-length read that ended with have of body's bytes and the read's error.
    static void ReportContent(ClientHandler& handler, boost::system::error_code error, IOBuffer& body,
                              std::size_t have, bool chunked, int64_t offset);
};

}  // namespace framework
