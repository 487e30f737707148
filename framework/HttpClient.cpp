#include "HttpClient.h"

#include "Asyn_HttpClient.h"
#include "Syn_HttpClient.h"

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

}  // namespace framework
