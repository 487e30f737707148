// A player connection accepted by a RequestSocket. Its callbacks become events on the dispatcher
// of the listener that accepted it. Kernel thread only.
#pragma once

#include <cstddef>

#include "kernel/media/SegmentLoading.h"
#include "kernel/player/PlayerConnection.h"
#include "sockets/TcpSocket.h"

class EventDispatcher;
struct SocketEvent;

class RequestProcessSocket : public sockets::TcpSocket, public PlayerConnection {
public:
    // Output queued beyond this means the player does not read what it asks for: its commands
    // are no longer read (they wait in its own buffers) until the queue is below
    // ResumeQueuedOutput. Delivery queues at most MaxPendingPlayerBytes and a frame, so a player
    // that reads never meets it.
    static constexpr size_t MaxQueuedOutput = MaxPendingPlayerBytes + 4u * 1024 * 1024;
    static constexpr size_t ResumeQueuedOutput = MaxPendingPlayerBytes + 2u * 1024 * 1024;

    explicit RequestProcessSocket(sockets::SocketHandler& handler);
    ~RequestProcessSocket() override;

    // The connection's serial number, the key of its session: above 0, and repeated only after
    // 2^31 - 1 more connections (an address can be reused by the very next one).
    int ConnectionKey() const { return key_; }

    // Raises "connect" with accept = true; a listener that clears accept has the connection closed,
    // after what it has already sent was read (a policy request is answered even so).
    void OnAccept() override;
    // Raises "disconnect", once.
    void OnDisconnect() override;
    // Raises "bufferToRead" with the block, only when the listener has a handler for it.
    void OnRawData(const char* bytes, size_t count) override;

    void SendToPlayer(const char* bytes, size_t count) override
    {
        SendBuf(bytes, count);
        UpdateReading();
    }
    void SendToPlayer(std::string&& bytes) override
    {
        SendBuf(std::move(bytes));
        UpdateReading();
    }
    void SendToPlayer(const sockets::BlockRef& block, size_t offset, size_t count) override
    {
        SendBlock(block, offset, count);
        UpdateReading();
    }
    void HoldSends() override { Cork(); }
    void ReleaseSends() override { Uncork(); }
    size_t PendingOutput() const override { return GetOutputLength(); }
    void ClosePlayer() override { Close(); }
    void ReadPendingInput() override;
    void HoldReading(bool held) override
    {
        readingHeld_ = held;
        UpdateReading();
    }
    bool ReadingHeld() const override { return readingHeld_; }
    bool ReadingStopped() const override { return ReadingPaused(); }
    long long HeldMs(int now) const override;
    bool OutputOverCap() const { return outputOverCap_; }

    void OnWrite() override;

private:
    // Reads while neither the session holds reading nor the queued output is over its cap.
    void UpdateReading();

    EventDispatcher* ParentDispatcher() const;
    // Raises the event on the parent listener's dispatcher with this connection as its socket.
    void Raise(SocketEvent& event);

    int key_;
    bool readingHeld_ = false;
    bool outputOverCap_ = false;
    // Time not read: the closed stretches, and the start of the open one.
    long long heldMs_ = 0;
    int heldSince_ = 0;
};
