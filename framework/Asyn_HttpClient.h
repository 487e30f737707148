// The asynchronous HTTP client: every step starts an operation on the I/O service given to
// Create and finishes in a completion routine there. Each step has a time limit. Completions
// hold the client (shared_from_this), so it lives until its last one has run. All completions
// and the time limit's timer run on one strand, so a service run by several threads never runs
// two of them at once. A completion that throws reports its step as failed.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/system/error_code.hpp>

#include "HostLookup.h"
#include "HttpClient.h"
#include "HttpLimits.h"
#include "IOBuffer.h"
#include "UnsizedBody.h"

namespace framework {

class HttpResponse;

class Asyn_HttpClient : public HttpClient, public boost::enable_shared_from_this<Asyn_HttpClient> {
public:
    Asyn_HttpClient(boost::asio::io_service& service, boost::weak_ptr<ClientHandler> handler,
                    const HttpTimeouts& timeouts);
    // Abandons a lookup still running, so that it never reaches this client.
    ~Asyn_HttpClient() override;

    // Start and Stop: the owner, never overlapping a completion of this client (call them from
    // the handler's callbacks, or post them to the service). The other steps: from the handler's
    // callbacks.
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
    // The step a completion belongs to: the callback that reports its failure.
    enum class Step { Resolve, Connect, Write, Head, Content, Chunk };

    void HandleResolve(const boost::system::error_code& error, const HostLookup::Endpoints& endpoints);
    boost::system::error_code ConnectNext();
    void HandleConnect(const boost::system::error_code& error);
    void HandleWrite(const boost::system::error_code& error, std::size_t bytes);
    void ReadHeader();
    void HandleReadHeader(const boost::system::error_code& error, std::size_t bytes);
    void FinishHeader(boost::system::error_code error, std::size_t headEnd);
    void ReadContentBody(IOBuffer body, std::size_t have, int64_t offset0);
    void HandleReadContent(const boost::system::error_code& error, std::size_t bytes, IOBuffer body,
                           std::size_t have, int64_t offset0);
    void ReadChunkStep();
    void HandleReadChunk(const boost::system::error_code& error, std::size_t bytes);
    void OnTimeout(unsigned generation);

    // The time limit of the pending step: on expiry the operation is cancelled and completes
    // with timed_out (a lookup is abandoned and its step fails at once). Disarm when the step's
    // operation has completed.
    void Arm(int milliseconds);
    boost::system::error_code Disarm(const boost::system::error_code& error);

    // Runs a completion's work; an exception is logged and the step reported as failed (unless
    // the handler threw it), and the client stops.
    template <typename Work>
    void Complete(Step step, Work work);
    void FailStep(Step step, const char* what);
    // Calls the handler while it exists; notes when the handler throws.
    template <typename Call>
    void Notify(Call call);
    // A completion handler for operations of this client: on the strand, holding the client.
    template <typename Completion>
    auto OnStrand(Completion completion);

    boost::shared_ptr<ClientHandler> Handler() { return handler_.lock(); }

    boost::asio::strand<boost::asio::io_service::executor_type> strand_;
    boost::asio::ip::tcp::endpoint remoteEndpoint_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::steady_timer timer_;
    unsigned armed_;   // generation of the current time limit
    bool timedOut_;
    boost::shared_ptr<HostLookup> lookup_;  // the name lookup in progress
    HostLookup::Endpoints endpoints_;
    std::size_t nextEndpoint_;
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
    UnsizedBody body_;
    bool inChunkLoop_;   // ReadChunk asked again from inside OnReadChunk: loop, don't recurse
    bool chunkAgain_;
    bool handlerThrew_;
    boost::weak_ptr<ClientHandler> handler_;
    bool stopped_;
    HttpTimeouts timeouts_;
};

}  // namespace framework
