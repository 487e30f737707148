// A small HTTP server on 127.0.0.1 for tests: it answers each request with the bytes its responder
// gives for the request's target, each connection on a thread of its own (a browser opens several
// at once), and remembers the targets in the order their requests arrived.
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
    // the server stops; kDrop closes it unanswered. The responder may run on several threads at
    // once.
    typedef std::function<std::string(const std::string& target)> Responder;
    static const std::string kHold;
    static const std::string kDrop;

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
    // A 200 answer of an HTML page, never to be cached.
    static std::string Page(const std::string& html);
    // An answer with this status line ("404 Not Found") and extra head lines, no body.
    static std::string Status(const std::string& status, const std::string& headLines = std::string());
    // The target's query value of name, percent-decoded; empty when absent.
    static std::string QueryValue(const std::string& target, const std::string& name);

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
    std::vector<std::thread> connections_;
    std::thread thread_;
};

}  // namespace testing_support
