#include "TcpSocket.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "BlockPool.h"
#include "Ipv4Address.h"

namespace sockets {

namespace {

// A slot's own buffer up to this size is kept for the next copied send; a larger one is freed.
constexpr size_t KeptPieceCapacity = 4096;

const BlockRef& NoBlock()
{
    static const BlockRef none;
    return none;
}

}  // namespace

TcpSocket::TcpSocket(SocketHandler& handler) : Socket(handler) {}

TcpSocket::~TcpSocket() = default;

bool TcpSocket::Open(const Ipv4Address& address)
{
    if (!address.IsValid()) {
        connectFailed_ = true;
        SetCloseAndDelete();
        return false;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        connectFailed_ = true;
        SetCloseAndDelete();
        return false;
    }
    Attach(fd);
    const sockaddr_in& addr = address.SockAddr();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        // Loopback may connect at once; OnConnect still runs from the handler's first pass.
        connecting_ = true;
        return true;
    }
    if (errno == EINPROGRESS) {
        connecting_ = true;
        return true;
    }
    connectFailed_ = true;
    SetCloseAndDelete();
    return false;
}

void TcpSocket::AttachAccepted(int fd)
{
    Attach(fd);
    connected_ = true;
}

bool TcpSocket::Fits(size_t count)
{
    if (GetOutputLength() + count <= MaxQueuedOutput)
        return true;
    Lose();
    return false;
}

TcpSocket::Piece& TcpSocket::PushPiece()
{
    if (queued_ == ring_.size()) {
        std::vector<Piece> larger(std::max<size_t>(8, ring_.size() * 2));
        for (size_t i = 0; i < queued_; ++i)
            larger[i] = std::move(ring_[(front_ + i) % ring_.size()]);
        ring_.swap(larger);
        front_ = 0;
    }
    Piece& piece = ring_[(front_ + queued_) % ring_.size()];
    ++queued_;
    return piece;
}

void TcpSocket::PopPiece()
{
    Piece& piece = ring_[front_];
    piece.block.Reset();
    if (piece.owned.capacity() > KeptPieceCapacity)
        std::string().swap(piece.owned);
    else
        piece.owned.clear();
    piece.offset = 0;
    piece.size = 0;
    front_ = (front_ + 1) % ring_.size();
    --queued_;
    outputOffset_ = 0;
}

void TcpSocket::SendBuf(const char* bytes, size_t count, int)
{
    if (count == 0 || CloseAndDelete() || connectFailed_ || !Fits(count))
        return;
    // With nothing queued, what the network takes now is never copied.
    if (CanSendDirectly()) {
        size_t sent = 0;
        if (!SendNow(bytes, count, sent)) {
            Lose();
            return;
        }
        bytes += sent;
        count -= sent;
        if (count == 0)
            return;
    }
    // Small sends behind a small copied piece join it, so a queue of short replies costs its
    // bytes and not a piece each.
    if (queued_ > 0) {
        Piece& last = ring_[(front_ + queued_ - 1) % ring_.size()];
        if (last.block.empty() && last.size + count <= KeptPieceCapacity) {
            last.owned.append(bytes, count);
            last.size += count;
            outputBytes_ += count;
            if (connected_ && !corked_)
                Flush();
            return;
        }
    }
    Piece& piece = PushPiece();
    piece.owned.assign(bytes, count);
    piece.size = count;
    outputBytes_ += count;
    if (connected_ && !corked_)
        Flush();
}

void TcpSocket::SendBuf(std::string&& block)
{
    if (block.empty() || CloseAndDelete() || connectFailed_ || !Fits(block.size()))
        return;
    size_t sent = 0;
    if (CanSendDirectly()) {
        if (!SendNow(block.data(), block.size(), sent)) {
            Lose();
            return;
        }
        if (sent == block.size())
            return;
    }
    Piece& piece = PushPiece();
    piece.size = block.size();
    piece.owned = std::move(block);
    // With nothing queued before it, the block is the front one, sent from where the network
    // stopped.
    if (queued_ == 1)
        outputOffset_ = sent;
    outputBytes_ += piece.size - sent;
    if (connected_ && !corked_)
        Flush();
}

void TcpSocket::SendBlock(const BlockRef& block, size_t offset, size_t count)
{
    if (count == 0 || block.empty() || offset > block.capacity() || count > block.capacity() - offset ||
        CloseAndDelete() || connectFailed_ || !Fits(count))
        return;
    if (CanSendDirectly()) {
        size_t sent = 0;
        if (!SendNow(block.data() + offset, count, sent)) {
            Lose();
            return;
        }
        offset += sent;
        count -= sent;
        if (count == 0)
            return;
    }
    Piece& piece = PushPiece();
    piece.block = block;
    piece.offset = offset;
    piece.size = count;
    outputBytes_ += count;
    if (connected_ && !corked_)
        Flush();
}

void TcpSocket::Uncork()
{
    corked_ = false;
    if (connected_ && queued_ > 0 && !CloseAndDelete())
        Flush();
}

bool TcpSocket::SendNow(const char* bytes, size_t count, size_t& sent)
{
    sent = 0;
    while (sent < count) {
        ssize_t n = ::send(GetSocket(), bytes + sent, count - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

void TcpSocket::Flush()
{
    while (queued_ > 0) {
        iovec pieces[PiecesPerSend];
        int count = 0;
        size_t offered = 0;
        for (size_t i = 0; i < queued_ && count < PiecesPerSend; ++i) {
            const Piece& piece = ring_[(front_ + i) % ring_.size()];
            const size_t skip = i == 0 ? outputOffset_ : 0;
            pieces[count].iov_base = const_cast<char*>(piece.Data() + skip);
            pieces[count].iov_len = piece.size - skip;
            offered += pieces[count].iov_len;
            ++count;
        }
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = static_cast<size_t>(count);
        ssize_t n = ::sendmsg(GetSocket(), &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                Lose();
            return;  // the network takes no more for now
        }
        size_t sent = static_cast<size_t>(n);
        outputBytes_ -= sent;
        while (sent > 0) {
            const size_t rest = ring_[front_].size - outputOffset_;
            if (sent < rest) {
                outputOffset_ += sent;
                break;
            }
            sent -= rest;
            PopPiece();
        }
        if (static_cast<size_t>(n) < offered)
            return;
    }
}

void TcpSocket::Lose()
{
    while (queued_ > 0)
        PopPiece();
    outputOffset_ = 0;
    outputBytes_ = 0;
    SetCloseAndDelete();
}

bool TcpSocket::WantWrite() const { return connecting_ || (connected_ && queued_ > 0); }

void TcpSocket::OnWrite()
{
    if (connecting_) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(GetSocket(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        connecting_ = false;
        if (error != 0) {
            connectFailed_ = true;
            connectFailedReported_ = true;
            SetCloseAndDelete();
            OnConnectFailed();
            return;
        }
        connected_ = true;
        OnConnect();
        if (CloseAndDelete())
            return;
    }
    if (!corked_)
        Flush();
}

const BlockRef& TcpSocket::ReceivedBlock() const { return receivedInBlock_ ? receiving_ : NoBlock(); }

char* TcpSocket::ReadTarget(size_t& room)
{
    receivedInBlock_ = false;
    if (pool_ != nullptr && !discardInput_) {
        // A block that nobody kept is filled again from its start.
        if (!receiving_.empty() && receiving_.UseCount() == 1)
            receivingUsed_ = 0;
        if (receiving_.empty() || receivingUsed_ >= receiving_.capacity()) {
            receiving_ = pool_->Take();
            receivingUsed_ = 0;
        }
        if (!receiving_.empty()) {
            room = std::min(ReadBlockSize, receiving_.capacity() - receivingUsed_);
            receivedInBlock_ = true;
            return receiving_.data() + receivingUsed_;
        }
    }
    room = sizeof readBuffer_;
    return readBuffer_;
}

void TcpSocket::OnRead()
{
    if (connecting_) {
        // A refused connect shows as a hang-up before it is ever writable.
        OnWrite();
        if (CloseAndDelete() || !connected_)
            return;
    }
    // A paused socket is only woken by a hang-up or an error: what is left is read out so that
    // the end is found. Otherwise a pause asked for by a callback stops the reading at once.
    const bool endingWhilePaused = readPaused_;
    // A few blocks per wake-up while the peer keeps the buffer full, so a fast stream does not
    // cost a poll per block; the bound keeps one busy socket from starving the others.
    for (int block = 0; block < ReadBlocksPerWakeup; ++block) {
        size_t room = 0;
        const bool discard = discardInput_;
        char* target = ReadTarget(room);
        // A discarding read copies nothing; the buffer only stands for the length.
        ssize_t count = ::recv(GetSocket(), target, room, discard ? MSG_TRUNC : 0);
        if (count > 0) {
            const size_t n = static_cast<size_t>(count);
            if (receivedInBlock_)
                receivingUsed_ += n;
            OnRawData(discard ? nullptr : target, n);
            receivedInBlock_ = false;
            if (CloseAndDelete() || n < room)
                return;
            if (readPaused_ && !endingWhilePaused)
                return;
            continue;
        }
        receivedInBlock_ = false;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        Lose();
        return;
    }
}

void TcpSocket::OnRemoved()
{
    if (GetSocket() >= 0) {
        // A last try for what is queued (a policy answer before its close); what the network
        // does not take now is dropped.
        if (connected_ && queued_ > 0) {
            corked_ = false;
            Flush();
        }
        if (connected_) {
            ::shutdown(GetSocket(), SHUT_WR);
            // Unread input would turn the close into a reset that can destroy the answer in flight.
            char drain[4096];
            for (int round = 0; round < 64 && ::recv(GetSocket(), drain, sizeof drain, MSG_DONTWAIT) > 0; ++round) {
            }
        }
    }
    CloseDescriptor();
    if (connectFailed_) {
        if (!connectFailedReported_) {
            connectFailedReported_ = true;
            OnConnectFailed();
        }
        return;
    }
    if (connected_ && !disconnectReported_) {
        disconnectReported_ = true;
        OnDisconnect();
    }
}

}  // namespace sockets
