// The asynchronous HTTP client: every step starts an operation on the I/O service given to
// Create and finishes in a completion routine there. Each step has a time limit.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/system/error_code.hpp>

#include "ChunkDecoder.h"
#include "HttpClient.h"
#include "HttpLimits.h"
#include "IOBuffer.h"

namespace framework {

class HttpResponse;

class Asyn_HttpClient : public HttpClient, public boost::enable_shared_from_this<Asyn_HttpClient> {
public:
    Asyn_HttpClient(boost::asio::io_service& service, boost::weak_ptr<ClientHandler> handler,
                    const HttpTimeouts& timeouts);

    // Start and Stop: the owner, never overlapping a completion of this client (run the service
    // on one thread and call from its callbacks, or post to it). The rest: from the callbacks.
    bool SetRequest(boost::shared_ptr<HttpRequest> request) override;
    void Start() override;
    void SendRequest(boost::shared_ptr<HttpRequest> request) override;
    void SendRequest() override;
    // As the blocking client: chunked when "Transfer-Encoding: chunked", else up to the end.
    void ReadChunk() override;
    void ReadContent(uint32_t size) override;
    void Stop() override;
    bool IsChunked() override { return chunked_; }
    boost::asio::ip::tcp::endpoint GetRemoteEndpoint() override { return remoteEndpoint_; }

private:
    typedef boost::asio::ip::tcp::resolver::results_type Endpoints;

    void HandleResolve(const boost::system::error_code& error, Endpoints endpoints);
    void Connect(Endpoints endpoints, std::size_t next);
    void HandleConnect(const boost::system::error_code& error, Endpoints endpoints, std::size_t next);
    void HandleWrite(const boost::system::error_code& error, std::size_t bytes);
    void ReadHeader();
    void HandleReadHeader(const boost::system::error_code& error, std::size_t bytes);
    void ParseHeader();
    void ReadContentBody(IOBuffer bytes, std::size_t have, int64_t offset0);
    void HandleReadContent(const boost::system::error_code& error, std::size_t bytes, IOBuffer body,
                           std::size_t have, int64_t offset0);
    void DeliverContent(const boost::system::error_code& error, IOBuffer body, std::size_t have, int64_t offset0);
    // Hands out the next piece from buffered bytes, or starts a read; false when a read was started.
    void ReadChunkStep();
    void HandleReadChunk(const boost::system::error_code& error, std::size_t bytes);
    void DeliverChunk(boost::system::error_code error, const IOBuffer& piece);

    // Arms the step's time limit; an expiry cancels the pending operation, which then fails with
    // timed_out. Disarm when the operation completes.
    void Arm(int milliseconds);
    boost::system::error_code Disarm(const boost::system::error_code& error);
    void FailLater(boost::system::error_code error, void (Asyn_HttpClient::*report)(boost::system::error_code));
    void ReportResolve(boost::system::error_code error);
    boost::shared_ptr<ClientHandler> Handler() { return handler_.lock(); }

    boost::asio::io_service& service_;
    boost::asio::ip::tcp::endpoint remoteEndpoint_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::steady_timer timer_;
    unsigned armed_;          // generation of the current time limit
    bool timedOut_;
    std::string host_;
    int port_;
    boost::shared_ptr<HttpRequest> request_;
    boost::shared_ptr<HttpResponse> response_;
    std::string readBuffer_;
    std::vector<char> scratch_;
    int64_t contentLength_;
    int64_t received_;
    int64_t offset_;
    bool chunked_;
    bool transferChunked_;
    ChunkDecoder decoder_;
    int64_t chunkPosition_;
    bool bodyDone_;
    bool inChunkLoop_;
    bool chunkAgain_;
    boost::weak_ptr<ClientHandler> handler_;
    bool stopped_;
    HttpTimeouts timeouts_;
};

}  // namespace framework
