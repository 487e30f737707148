// A TCP connection: received blocks go to OnRawData, sends are queued in order, and OnDisconnect
// runs once when the connection ends (peer close, error, or a local Close). Handler thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "Socket.h"

namespace sockets {

class Ipv4Address;

class TcpSocket : public Socket {
public:
    // The largest block handed to OnRawData.
    static constexpr size_t ReadBlockSize = 16400;
    static constexpr int ReadBlocksPerWakeup = 16;
    // Queued output beyond this means the peer stopped reading; the connection is dropped rather
    // than letting the queue grow without bound. Far above what a paced sender queues (callers
    // wait while a few MiB are pending).
    static constexpr size_t MaxQueuedOutput = 512u * 1024 * 1024;

    explicit TcpSocket(SocketHandler& handler);
    ~TcpSocket() override;

    // Starts a non-blocking connect. False when it failed at once (the socket is then flagged
    // to close; OnConnectFailed runs when the handler takes it).
    bool Open(const Ipv4Address& address);
    // Sends what the network takes now and queues the rest; the bytes may be freed on return.
    // flags is kept for the library's signature; SIGPIPE is never raised.
    void SendBuf(const char* bytes, size_t count, int flags = 0);
    void Send(const std::string& text) { SendBuf(text.data(), text.size()); }
    // The same for a block the socket may keep: what the network does not take now is queued
    // without a copy.
    void SendBuf(std::string&& block);

    bool IsConnected() const { return connected_; }
    size_t GetOutputLength() const { return outputBytes_; }

    // Stops taking blocks from the network until resumed, so that a sender faster than its
    // consumer waits in its own buffers (TCP flow control) instead of in this process. A hang-up
    // or an error still ends the connection; what the network held until then is read out.
    void PauseReading(bool paused) { readPaused_ = paused; }
    bool ReadingPaused() const { return readPaused_; }

    // A connection made by a listener: the descriptor is already connected.
    void AttachAccepted(int fd);

    virtual void OnRawData(const char* /*bytes*/, size_t /*count*/) {}
    virtual void OnDisconnect() {}
    virtual void OnAccept() {}
    virtual void OnConnect() {}
    virtual void OnConnectFailed() {}

    void OnRead() override;
    void OnWrite() override;
    bool WantRead() const override { return !readPaused_; }
    bool WantWrite() const override;
    void OnRemoved() override;

private:
    // Sends what the network takes now; false on a failed connection.
    bool SendNow(const char* bytes, size_t count, size_t& sent);
    void Flush();
    void Lose();

    char readBuffer_[ReadBlockSize];
    // Queued blocks in order; the front one is sent from outputOffset_. Blocks are never moved
    // once queued.
    std::deque<std::string> output_;
    size_t outputOffset_ = 0;
    size_t outputBytes_ = 0;
    bool connecting_ = false;
    bool connected_ = false;
    bool connectFailed_ = false;
    bool connectFailedReported_ = false;
    bool disconnectReported_ = false;
    bool readPaused_ = false;
};

}  // namespace sockets
