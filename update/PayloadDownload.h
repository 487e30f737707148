// One payload download with the framework's blocking client: the body goes to a sink piece by
// piece as it arrives, never whole into memory, and is refused past a cap, so files of any size up
// to the cap can be updated at a small, fixed memory cost. Redirects are followed as the
// framework's downloader follows them. Updater thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio/io_service.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "framework/ClientHandler.h"
#include "framework/HttpLimits.h"

namespace framework {
class HttpClient;
class HttpRequest;
}  // namespace framework

class PayloadDownload : public framework::ClientHandler,
                        public boost::enable_shared_from_this<PayloadDownload>,
                        private boost::noncopyable {
public:
    // Takes the next bytes of the body; false gives the download up (a write error).
    typedef std::function<bool(const char* data, size_t size)> Sink;

    static boost::shared_ptr<PayloadDownload> Create(boost::asio::io_service& service);

    // Blocks until the body is complete (no error) or the download failed. A body of more than
    // maxBytes fails with body_too_large, before a byte of it is taken when its length is known.
    boost::system::error_code Run(const std::string& url, const std::string& userAgent,
                                  const framework::HttpTimeouts& timeouts, int64_t maxBytes, Sink sink);
    // Body bytes handed to the sink.
    int64_t Received() const { return received_; }
    // The status of the last response head read; 0 before one.
    int LastStatus() const { return status_; }
    void Stop();
    boost::shared_ptr<framework::HttpClient> GetClient() const { return client_; }

    // Called only by this download's own client.
    void OnResolve(boost::system::error_code& error) override;
    void OnConnect(boost::system::error_code& error) override;
    void OnWrite(boost::system::error_code& error) override;
    void OnReadHeader(boost::system::error_code& error, boost::shared_ptr<framework::HttpResponse> response) override;
    void OnReadContent(boost::system::error_code& error, framework::IOBuffer& buffer, int64_t offset) override;
    void OnReadChunk(boost::system::error_code& error, framework::IOBuffer& chunk, int64_t position) override;
    void OnDown() override;

private:
    enum class State { Connecting, Content, Unsized, Redirect, Done, Failed };

    explicit PayloadDownload(boost::asio::io_service& service) : ioService_(service) {}
    void Fail(const boost::system::error_code& error);
    bool Take(const framework::IOBuffer& bytes);
    bool FollowRedirect(const framework::HttpResponse& response);

    boost::asio::io_service& ioService_;
    boost::shared_ptr<framework::HttpClient> client_;
    boost::shared_ptr<framework::HttpRequest> request_;
    Sink sink_;
    State state_ = State::Connecting;
    boost::system::error_code error_;
    int64_t maxBytes_ = 0;
    int64_t contentLength_ = -1;
    int64_t received_ = 0;
    bool stopped_ = false;
    int status_ = 0;
};

// Bytes asked of the client per read: large enough to keep the reads few, small enough to keep
// the memory of a download flat.
constexpr uint32_t PayloadPieceBytes = 256 * 1024;
