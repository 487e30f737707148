// A small HTTP/1.1 server on 127.0.0.1 for tests: the update-type endpoint, the update server and
// the status-report receiver. Each connection gets one answer and is closed. Every request is
// recorded. Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServedFiles.h"

namespace test_peers {

struct HttpRequestRecord {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // percent-decoded path, without the query
    std::string query;   // raw query, without '?'
    std::map<std::string, std::string> headers;  // names in lower case
};

struct HttpAnswer {
    int status = 200;
    std::string body;
    bool stall = false;    // read the request, then never answer (until the server stops)
    bool dropConnection = false;  // close without any answer
    int trickleMs = 0;     // send the body one byte at a time, this many milliseconds apart
};

class LoopbackHttpServer {
public:
    typedef std::function<HttpAnswer(const HttpRequestRecord&)> Handler;

    // Listens on an ephemeral port of 127.0.0.1; the handler answers every request.
    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;
    std::vector<HttpRequestRecord> Requests() const;
    void SetHandler(Handler handler);
    // Closes the listener and every open connection, and joins the threads.
    void Stop();

    // Serves files by decoded path; anything else is 404.
    static Handler Files(std::shared_ptr<ServedFiles> files);

private:
    void AcceptLoop();
    void Serve(int connection);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<HttpRequestRecord> requests_;
    std::vector<int> connections_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

std::string PercentDecode(const std::string& text);

}  // namespace test_peers
