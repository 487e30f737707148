// Test peers for the HTTP clients: a loopback server that answers each connection with a script,
// and Python's own http.server serving a folder.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/HttpLimits.h"

namespace framework_testing {

// Time limits short enough for tests that wait for them to pass.
inline framework::HttpTimeouts ShortTimeouts(int milliseconds)
{
    framework::HttpTimeouts timeouts;
    timeouts.connectMs = 2000;
    timeouts.headMs = milliseconds;
    timeouts.bodyMs = milliseconds;
    return timeouts;
}

// One accepted connection, as the script sees it.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    // Reads up to and including the blank line of a request head; empty when the peer closed.
    std::string ReadHead();
    void Send(const std::string& bytes);
    // Sends the text a few bytes at a time with short pauses, so the client reads it in pieces.
    void SendInPieces(const std::string& bytes, size_t piece);
    // Blocks until the client closes its end (a silent server).
    void WaitForClose();

private:
    int fd_;
    std::string pending_;
};

class ScriptedServer {
public:
    typedef std::function<void(Connection&, const std::string& request)> Script;

    // Listens on 127.0.0.1 (ephemeral port); each connection is served in turn by the script,
    // then closed.
    explicit ScriptedServer(Script script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }
    std::string Url(const std::string& path) const;
    // Request heads received so far, in order.
    std::vector<std::string> Requests();

private:
    void Run();

    Script script_;
    int listenFd_;
    int port_;
    std::atomic<bool> stopping_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> open_;
    std::thread thread_;
};

// python3 -m http.server on 127.0.0.1, serving folder; stopped (by its process id) on destruction.
class PythonHttpServer {
public:
    explicit PythonHttpServer(const std::string& folder);
    ~PythonHttpServer();
    PythonHttpServer(const PythonHttpServer&) = delete;
    PythonHttpServer& operator=(const PythonHttpServer&) = delete;
    int port() const { return port_; }  // 0 when it did not start

private:
    pid_t pid_;
    int port_;
    int output_;  // read end of its standard output
};

}  // namespace framework_testing
