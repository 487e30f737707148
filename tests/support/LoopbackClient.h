// A plain loopback TCP client for tests that drive a socket handler on the test thread: it never
// blocks, so the test interleaves its reads with the handler's passes (see PumpUntil).
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace testing_support {

class LoopbackClient {
public:
    // Connects to 127.0.0.1:port, waiting up to 5 s for room in the listener's backlog.
    explicit LoopbackClient(int port);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return fd_ >= 0 && connected_; }
    // Sends everything (small amounts: the peer's buffer takes them).
    bool Send(const std::string& bytes);
    // Reads what has arrived; notes the end of the connection.
    void Receive();
    // Closes at once; with reset, unsent data is discarded and the peer sees a reset.
    void Close(bool reset = false);

    const std::string& received() const { return received_; }
    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string received_;
};

// Runs pass (one handler Select of a few milliseconds) until done is true, at most maxPasses
// times; returns done's last value.
bool PumpUntil(const std::function<void()>& pass, const std::function<bool()>& done, int maxPasses = 500);

// A port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// A blocking connection to 127.0.0.1:port; -1 when it cannot be made. Set before connecting: a
// receive buffer of that many bytes (0: the system's), so the window the peer sees stays small;
// a send timeout, which bounds the connect too (0: none).
int ConnectLoopback(int port, int receiveBuffer = 0, int sendTimeoutSeconds = 0);
// Sends everything on a blocking socket; false when the connection fails first.
bool SendAll(int fd, const std::string& bytes);

// Asks 127.0.0.1:port for the Flash socket policy on a connection of its own: true when an answer
// arrives within waitSeconds (its time in *ms).
bool AskPolicy(int port, int waitSeconds, double* ms = nullptr);
// Keeps count connections to 127.0.0.1:port that never send a byte, each closed and opened again
// every periodMs, spread over that period, until stop is set. Runs on the caller's thread.
void CycleMuteConnections(int port, int count, int periodMs, const std::atomic<bool>& stop);

}  // namespace testing_support
