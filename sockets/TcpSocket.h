// A TCP connection: received blocks go to OnRawData, sends are queued in order, and OnDisconnect
// runs once when the connection ends (peer close, error, or a local Close). Handler thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sockets/BlockRef.h"
#include "sockets/Socket.h"

namespace sockets {

class BlockPool;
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
    // Queued pieces handed to the network in one call.
    static constexpr int PiecesPerSend = 64;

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
    // The same for bytes of a shared block: the socket keeps a reference until they are sent.
    void SendBlock(const BlockRef& block, size_t offset, size_t count);
    // While corked, sends are only queued; Uncork hands everything queued to the network in as
    // few calls as it takes. A caller that sends a frame in pieces so pays one call, not one per
    // piece.
    void Cork() { corked_ = true; }
    void Uncork();

    bool IsConnected() const { return connected_; }
    size_t GetOutputLength() const { return outputBytes_; }

    // Stops taking blocks from the network until resumed, so that a sender faster than its
    // consumer waits in its own buffers (TCP flow control) instead of in this process. A hang-up
    // or an error still ends the connection; what the network held until then is read out.
    void PauseReading(bool paused) { readPaused_ = paused; }
    bool ReadingPaused() const { return readPaused_; }

    // Reads into blocks of the pool instead of the socket's own buffer, so that OnRawData's
    // bytes can be kept without a copy (ReceivedBlock). A block is filled by successive reads
    // until it is full; one nobody kept is filled again from its start. With the pool exhausted
    // the socket reads into its own buffer. The pool must outlive the socket.
    void UseBlockPool(BlockPool* pool) { pool_ = pool; }
    // During OnRawData: the pooled block that holds the bytes (a consumer keeps them by taking a
    // reference); empty when they are in the socket's own buffer.
    const BlockRef& ReceivedBlock() const;
    // Received bytes are dropped by the network layer without being copied into this process;
    // OnRawData then gets a null pointer and the count.
    void SetDiscardInput(bool discard) { discardInput_ = discard; }
    bool DiscardingInput() const { return discardInput_; }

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
    // A queued piece of output: bytes of a shared block, or bytes the socket owns.
    struct Piece {
        BlockRef block;
        size_t offset = 0;
        std::string owned;
        size_t size = 0;
        const char* Data() const { return block.empty() ? owned.data() : block.data() + offset; }
    };

    // Sends what the network takes now; false on a failed connection.
    bool SendNow(const char* bytes, size_t count, size_t& sent);
    // Whether bytes may go to the network at once (nothing queued before them, not corked).
    bool CanSendDirectly() const { return connected_ && queued_ == 0 && !corked_; }
    bool Fits(size_t count);
    Piece& PushPiece();
    void PopPiece();
    void Flush();
    void Lose();
    // Where the next read goes and how much it may take.
    char* ReadTarget(size_t& room);

    char readBuffer_[ReadBlockSize];
    BlockPool* pool_ = nullptr;
    BlockRef receiving_;       // the pooled block being filled
    size_t receivingUsed_ = 0;
    bool receivedInBlock_ = false;
    bool discardInput_ = false;
    // Queued pieces in order, a ring that keeps its slots (and their buffers) for reuse; the
    // front one is sent from outputOffset_.
    std::vector<Piece> ring_;
    size_t front_ = 0;
    size_t queued_ = 0;
    size_t outputOffset_ = 0;
    size_t outputBytes_ = 0;
    bool corked_ = false;
    bool connecting_ = false;
    bool connected_ = false;
    bool connectFailed_ = false;
    bool connectFailedReported_ = false;
    bool disconnectReported_ = false;
    bool readPaused_ = false;
};

}  // namespace sockets
