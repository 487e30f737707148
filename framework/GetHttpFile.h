// Downloads the body of one URL with an HTTP/1.1 GET and reports it once to a callback. Follows
// up to MaxRedirects redirects (301, 302), reads bodies of a known length in one piece and
// collects bodies without a length piece by piece.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include "ClientHandler.h"
#include "HttpLimits.h"
#include "IOBuffer.h"

namespace framework {

class HttpClient;
class HttpRequest;

// The one report of a download: the body with success, or an empty body with the error that
// ended it (a status other than 200/206 included). An empty body with success is a body of 0 bytes.
typedef boost::function<void(IOBuffer body, const boost::system::error_code& error)> DownloadCallback;

class GetHttpFile : public ClientHandler,
                    public boost::enable_shared_from_this<GetHttpFile>,
                    private boost::noncopyable {
public:
    // Any thread. A downloader whose clients are bound to service.
    static boost::shared_ptr<GetHttpFile> Create(boost::asio::io_service& service);

    // The owner's thread. Begins the download; with the blocking client (async false) the report
    // has been made when Start returns. One Start per downloader.
    void Start(const std::string& url, const std::string& referer, bool async, int64_t rangeStart,
               int64_t rangeEnd, DownloadCallback callback);
    // The owner's thread. Final: no report comes afterwards.
    void Stop();
    boost::shared_ptr<HttpClient> GetClient() const { return client_; }
    // The owner's thread. The status of the last response head read (0 before one), so that a
    // failure for an unexpected status can name it.
    int LastStatus() const { return status_; }

    // Called only by this downloader's own client.
    void OnResolve(boost::system::error_code& error) override;
    void OnConnect(boost::system::error_code& error) override;
    void OnWrite(boost::system::error_code& error) override;
    void OnReadHeader(boost::system::error_code& error, boost::shared_ptr<HttpResponse> response) override;
    void OnReadContent(boost::system::error_code& error, IOBuffer& buffer, int64_t offset) override;
    void OnReadChunk(boost::system::error_code& error, IOBuffer& chunk, int64_t position) override;
    void OnDown() override;

    // Set by the owner between Create and Start.
    std::string proxyHost;
    int proxyPort = 0;
    std::string cookie;
    std::string userAgent;
    HttpTimeouts timeouts;

private:
    explicit GetHttpFile(boost::asio::io_service& service);

    void Report(const IOBuffer& body, const boost::system::error_code& error);
    void Fail(const boost::system::error_code& error) { Report(IOBuffer(), error); }
    void Redirect(const HttpResponse& response);
    bool StartClient();

    boost::shared_ptr<HttpClient> client_;
    boost::asio::io_service& ioService_;
    DownloadCallback callback_;
    int64_t contentLength_;
    std::vector<char> body_;  // a body without a length, collected so far
    boost::shared_ptr<HttpRequest> request_;
    bool async_;
    bool stopped_;
    bool reported_;
    int redirects_;
    int status_ = 0;
};

}  // namespace framework
