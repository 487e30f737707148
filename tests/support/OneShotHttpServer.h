// A one-shot HTTP server on its own thread, on 127.0.0.1: accepts one connection, reads the
// request head, writes the given pieces one by one (a short pause between them), then closes.
#pragma once

#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class OneShotHttpServer {
public:
    explicit OneShotHttpServer(std::vector<std::string> pieces);
    // Waits for the serving thread (at most its 10 s read limit after a silent client).
    ~OneShotHttpServer();
    OneShotHttpServer(const OneShotHttpServer&) = delete;
    OneShotHttpServer& operator=(const OneShotHttpServer&) = delete;

    int port() const { return port_; }
    // The request head as received; read it after the response was consumed.
    std::string request;

private:
    void Serve();

    std::vector<std::string> pieces_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace testing_support
