#include "HttpClient.h"

#include "Asyn_HttpClient.h"
#include "Syn_HttpClient.h"
#include "ClientHandler.h"
#include "HttpRequest.h"

namespace framework {

boost::shared_ptr<HttpClient> HttpClient::Create(bool asynchronous, boost::asio::io_service& service,
                                                 boost::weak_ptr<ClientHandler> handler,
                                                 boost::shared_ptr<HttpRequest> request, const HttpTimeouts& timeouts)
{
    if (asynchronous) {
        boost::shared_ptr<Asyn_HttpClient> client(new Asyn_HttpClient(service, handler, timeouts));
        client->SetRequest(request);
        return client;
    }
    boost::shared_ptr<Syn_HttpClient> client(new Syn_HttpClient(service, handler, timeouts));
    client->SetRequest(request);
    return client;
}

void HttpClient::ConnectTarget(const HttpRequest& request, std::string& host, int& port)
{
    if (!request.GetProxyHost().empty()) {
        host = request.GetProxyHost();
        port = request.GetProxyPort();
    } else {
        request.GetHostPort(host, port);
    }
}

int64_t HttpClient::ContentPiece(uint32_t size, int64_t received, int64_t contentLength)
{
    int64_t want = size;
    if (received + want > contentLength)
        want = contentLength - received;
    // One piece never exceeds the body cap; a larger body comes in several calls.
    return want > MaxBodyBytes ? MaxBodyBytes : want;
}

void HttpClient::ReportContent(ClientHandler& handler, boost::system::error_code error, IOBuffer& body,
                               std::size_t have, bool chunked, int64_t offset)
{
    if (have == static_cast<std::size_t>(body.size())) {
        error = boost::system::error_code();
        handler.OnReadContent(error, body, offset);
    } else if (error == boost::asio::error::eof && have > 0) {
        IOBuffer part(body.bytes(), have);
        handler.OnReadContent(error, part, offset);
    } else if (error == boost::asio::error::eof && chunked) {
        handler.OnDown();
    } else {
        IOBuffer empty;
        handler.OnReadContent(error, empty, offset);
    }
}

}  // namespace framework
