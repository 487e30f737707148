#include "SocketHandler.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Socket.h"

namespace sockets {

SocketHandler::SocketHandler() { wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

SocketHandler::~SocketHandler()
{
    destroying_ = true;
    std::vector<Socket*> all = pending_;
    for (const auto& entry : active_)
        all.push_back(entry.second);
    active_.clear();
    pending_.clear();
    for (Socket* socket : all) {
        if (socket->DeleteByHandler())
            delete socket;
    }
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

bool SocketHandler::Add(Socket* socket) { return AddWithin(socket, MaxSockets - reserved_); }

bool SocketHandler::AddReserved(Socket* socket) { return AddWithin(socket, MaxSockets); }

bool SocketHandler::AddWithin(Socket* socket, size_t limit)
{
    if (socket == nullptr || GetCount() >= limit)
        return false;
    if (active_.count(socket->Serial()) != 0 || std::find(pending_.begin(), pending_.end(), socket) != pending_.end())
        return true;
    pending_.push_back(socket);
    return true;
}

void SocketHandler::Remove(Socket* socket)
{
    if (destroying_)
        return;
    active_.erase(socket->Serial());
    pending_.erase(std::remove(pending_.begin(), pending_.end(), socket), pending_.end());
}

bool SocketHandler::Withdraw(Socket* socket)
{
    auto found = std::find(pending_.begin(), pending_.end(), socket);
    if (found == pending_.end())
        return false;
    pending_.erase(found);
    return true;
}

void SocketHandler::ForgetParent(Socket* socket)
{
    if (destroying_)
        return;
    for (const auto& entry : active_) {
        if (entry.second->GetParent() == socket)
            entry.second->SetParent(nullptr);
    }
    for (Socket* other : pending_) {
        if (other->GetParent() == socket)
            other->SetParent(nullptr);
    }
}

size_t SocketHandler::GetOpenCount() const
{
    size_t open = 0;
    for (const auto& entry : active_)
        open += entry.second->CloseAndDelete() ? 0 : 1;
    for (const Socket* socket : pending_)
        open += socket->CloseAndDelete() ? 0 : 1;
    return open;
}

Socket* SocketHandler::Find(uint64_t serial) const
{
    auto found = active_.find(serial);
    return found == active_.end() ? nullptr : found->second;
}

void SocketHandler::TakePending()
{
    taken_.swap(pending_);
    for (Socket* socket : taken_)
        active_[socket->Serial()] = socket;
    taken_.clear();
}

void SocketHandler::RemoveFlagged()
{
    // A socket's OnRemoved may flag others (a listener closing a session's connection), so go on
    // until a round finds none; each round removes at least one socket.
    for (;;) {
        Socket* flagged = nullptr;
        for (const auto& entry : active_) {
            if (entry.second->CloseAndDelete()) {
                flagged = entry.second;
                break;
            }
        }
        if (flagged == nullptr)
            return;
        active_.erase(flagged->Serial());
        flagged->OnRemoved();
        if (flagged->DeleteByHandler())
            delete flagged;
    }
}

int SocketHandler::Select(long seconds, long microseconds)
{
    TakePending();
    RemoveFlagged();

    std::vector<pollfd>& fds = polled_;
    std::vector<uint64_t>& serials = polledSerials_;
    fds.clear();
    serials.clear();
    for (const auto& entry : active_) {
        Socket* socket = entry.second;
        if (socket->GetSocket() < 0)
            continue;
        // A socket that does not want to read is still polled: hang-ups and errors always show.
        short events = socket->WantRead() ? POLLIN : 0;
        if (socket->WantWrite())
            events |= POLLOUT;
        fds.push_back(pollfd{socket->GetSocket(), events, 0});
        serials.push_back(entry.first);
    }
    if (wakeFd_ >= 0)
        fds.push_back(pollfd{wakeFd_, POLLIN, 0});

    long long timeoutMs = static_cast<long long>(seconds) * 1000 + microseconds / 1000;
    if (timeoutMs < 0)
        timeoutMs = 0;
    // Sockets that joined or were flagged meanwhile are served without waiting.
    if (!pending_.empty())
        timeoutMs = 0;
    int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(timeoutMs, 1 << 30)));
    if (ready < 0) {
        if (errno != EINTR)
            return -1;
        ready = 0;
    }

    int activity = 0;
    for (size_t i = 0; i < serials.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        ++activity;
        // A callback of an earlier socket may have closed or destroyed this one.
        Socket* socket = Find(serials[i]);
        if (socket == nullptr || socket->CloseAndDelete())
            continue;
        if ((fds[i].revents & POLLOUT) != 0) {
            socket->OnWrite();
            if (Find(serials[i]) != socket || socket->CloseAndDelete())
                continue;
        }
        // A hang-up or an error of a socket that does not read ends it through its read, which
        // finds the end; only what the network still held for it comes through.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0)
            socket->OnRead();
    }
    if (wakeFd_ >= 0 && !fds.empty() && (fds.back().revents & POLLIN) != 0) {
        uint64_t count;
        while (::read(wakeFd_, &count, sizeof count) > 0) {
        }
    }

    RemoveFlagged();
    return activity;
}

void SocketHandler::Wakeup()
{
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        ssize_t written = ::write(wakeFd_, &one, sizeof one);
        (void)written;
    }
}

}  // namespace sockets
