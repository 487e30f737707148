// A player connection accepted by a RequestSocket. Its callbacks become events on the dispatcher
// of the listener that accepted it. Kernel thread only.
#pragma once

#include <cstddef>

#include "kernel/player/PlayerConnection.h"
#include "sockets/TcpSocket.h"

class EventDispatcher;
struct SocketEvent;

class RequestProcessSocket : public sockets::TcpSocket, public PlayerConnection {
public:
    explicit RequestProcessSocket(sockets::SocketHandler& handler);
    ~RequestProcessSocket() override;

    // The connection's serial number, the key of its session: above 0, and repeated only after
    // 2^31 - 1 more connections (an address can be reused by the very next one).
    int ConnectionKey() const { return key_; }

    // Raises "connect" with accept = true; a listener that clears accept has the connection closed.
    void OnAccept() override;
    // Raises "disconnect", once.
    void OnDisconnect() override;
    // Raises "bufferToRead" with the block, only when the listener has a handler for it.
    void OnRawData(const char* bytes, size_t count) override;

    void SendToPlayer(const char* bytes, size_t count) override { SendBuf(bytes, count); }
    void SendToPlayer(std::string&& bytes) override { SendBuf(std::move(bytes)); }
    void SendToPlayer(const sockets::BlockRef& block, size_t offset, size_t count) override
    {
        SendBlock(block, offset, count);
    }
    void HoldSends() override { Cork(); }
    void ReleaseSends() override { Uncork(); }
    size_t PendingOutput() const override { return GetOutputLength(); }
    void ClosePlayer() override { Close(); }
    void ReadPendingInput() override;

private:
    EventDispatcher* ParentDispatcher() const;
    // Raises the event on the parent listener's dispatcher with this connection as its socket.
    void Raise(SocketEvent& event);

    int key_;
};
