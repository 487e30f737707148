#include "TcpSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "Ipv4Address.h"

namespace sockets {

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

void TcpSocket::SendBuf(const char* bytes, size_t count, int)
{
    if (count == 0 || CloseAndDelete() || connectFailed_)
        return;
    if (GetOutputLength() + count > MaxQueuedOutput) {
        Lose();
        return;
    }
    // With nothing queued, what the network takes now is never copied.
    if (connected_ && output_.empty()) {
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
    output_.emplace_back(bytes, count);
    outputBytes_ += count;
    if (connected_)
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

void TcpSocket::SendBuf(std::string&& block)
{
    if (block.empty() || CloseAndDelete() || connectFailed_)
        return;
    if (GetOutputLength() + block.size() > MaxQueuedOutput) {
        Lose();
        return;
    }
    size_t sent = 0;
    if (connected_ && output_.empty()) {
        if (!SendNow(block.data(), block.size(), sent)) {
            Lose();
            return;
        }
        if (sent == block.size())
            return;
        // The block becomes the front one, sent from where the network stopped.
        outputOffset_ = sent;
    }
    outputBytes_ += block.size() - sent;
    output_.push_back(std::move(block));
    if (connected_)
        Flush();
}

void TcpSocket::Flush()
{
    while (!output_.empty()) {
        const std::string& front = output_.front();
        size_t sent = 0;
        if (!SendNow(front.data() + outputOffset_, front.size() - outputOffset_, sent)) {
            Lose();
            return;
        }
        outputOffset_ += sent;
        outputBytes_ -= sent;
        if (outputOffset_ < front.size())
            return;  // the network takes no more for now
        output_.pop_front();
        outputOffset_ = 0;
    }
}

void TcpSocket::Lose()
{
    output_.clear();
    outputOffset_ = 0;
    outputBytes_ = 0;
    SetCloseAndDelete();
}

bool TcpSocket::WantWrite() const { return connecting_ || (connected_ && GetOutputLength() > 0); }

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
    Flush();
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
        ssize_t count = ::recv(GetSocket(), readBuffer_, sizeof readBuffer_, 0);
        if (count > 0) {
            OnRawData(readBuffer_, static_cast<size_t>(count));
            if (CloseAndDelete() || static_cast<size_t>(count) < sizeof readBuffer_)
                return;
            if (readPaused_ && !endingWhilePaused)
                return;
            continue;
        }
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
        if (connected_ && GetOutputLength() > 0)
            Flush();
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
