// A small HTTP server on 127.0.0.1 for tests: it answers each request with the bytes its responder
// gives for the request's target, one connection at a time, and remembers the targets.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class LoopbackHttpServer {
public:
    // The raw response for a request target. kHold keeps the connection open, unanswered, until
    // the server stops.
    typedef std::function<std::string(const std::string& target)> Responder;
    static const std::string kHold;

    explicit LoopbackHttpServer(Responder responder);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;
    std::vector<std::string> Targets() const;
    // Waits until at least count requests have arrived.
    bool WaitForRequests(size_t count, int timeoutMs) const;

    // A 200 answer with Content-Length.
    static std::string Ok(const std::string& body);

private:
    void Run();
    void Serve(int fd);

    Responder responder_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> targets_;
    std::thread thread_;
};

}  // namespace testing_support
