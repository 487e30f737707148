// The blocking HTTP client: every step runs inside the call that asks for it, on the caller's
// thread, and each callback comes nested inside that call. Each step has a time limit.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/system/error_code.hpp>

#include "HostLookup.h"
#include "HttpClient.h"
#include "HttpLimits.h"
#include "IOBuffer.h"
#include "UnsizedBody.h"

namespace framework {

class HttpResponse;

class Syn_HttpClient : public HttpClient, public boost::enable_shared_from_this<Syn_HttpClient> {
public:
    // The steps run on a private I/O context, so that each can be given up after its time limit
    // without running the caller's service; service is not used.
    Syn_HttpClient(boost::asio::io_service& service, boost::weak_ptr<ClientHandler> handler,
                   const HttpTimeouts& timeouts);

    // All operations: the one thread that drives this client (the caller, or its handler's callbacks).
    bool SetRequest(boost::shared_ptr<HttpRequest> request) override;
    void Start() override;
    void SendRequest(boost::shared_ptr<HttpRequest> request) override;
    void SendRequest() override;
    // The next piece of a body without Content-Length: chunked when the response says
    // "Transfer-Encoding: chunked", else the bytes up to the end of the connection. An empty piece
    // with success ends the body.
    void ReadChunk() override;
    void ReadContent(uint32_t size) override;
    void Stop() override;
    bool IsChunked() override { return chunked_; }
    boost::asio::ip::tcp::endpoint GetRemoteEndpoint() override { return remoteEndpoint_; }

private:
    typedef std::chrono::steady_clock::time_point Deadline;

    template <typename Begin>
    boost::system::error_code RunStep(Deadline deadline, Begin begin);
    boost::system::error_code Resolve(Deadline deadline, HostLookup::Endpoints& endpoints);
    boost::system::error_code ReadMore(Deadline deadline);
    void Connect();
    void Exchange();
    void ReadOneChunk();
    IOBuffer TakeBuffered(std::size_t count);
    boost::shared_ptr<ClientHandler> Handler();
    // Now plus the step's limit, but never past the exchange's own deadline.
    Deadline After(int milliseconds) const;
    bool Cancelled() const;

    boost::asio::io_context io_;
    boost::asio::ip::tcp::endpoint remoteEndpoint_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::ip::tcp::resolver resolver_;
    std::string host_;
    int port_;
    boost::shared_ptr<HttpRequest> request_;
    boost::shared_ptr<HttpResponse> response_;
    std::string readBuffer_;        // received and not yet handed out
    std::vector<char> scratch_;     // one read's worth
    int64_t contentLength_;
    int64_t received_;
    int64_t offset_;
    bool chunked_;                  // no Content-Length
    UnsizedBody body_;              // a body without Content-Length
    bool inChunkLoop_;              // ReadChunk asked again from inside OnReadChunk: loop, don't recurse
    bool chunkAgain_;
    boost::weak_ptr<ClientHandler> handler_;
    bool stopped_;
    HttpTimeouts timeouts_;
};

}  // namespace framework
