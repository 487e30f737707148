// The socket handler: holds up to 64 sockets, waits for their activity with poll and runs their
// callbacks on the calling thread. Sockets join through a pending list that Select takes over;
// sockets flagged to close are closed and left after the callbacks of a pass, so a callback may
// close its own socket or any other. A number of slots can be kept for sockets added with
// AddReserved, so that connections accepted from outside never take the last ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

struct pollfd;

namespace sockets {

class Socket;

class SocketHandler {
public:
    // Counting those waiting to be added or removed.
    static constexpr size_t MaxSockets = 64;

    SocketHandler();
    // Deletes the sockets it owns; others are only left.
    virtual ~SocketHandler();
    SocketHandler(const SocketHandler&) = delete;
    SocketHandler& operator=(const SocketHandler&) = delete;

    // Handler thread. Appends to the pending list; false (and nothing kept) when the handler
    // already holds MaxSockets sockets less the reserved slots. Listeners add what they accept
    // this way.
    bool Add(Socket* socket);
    // Handler thread. The same, but the reserved slots may be used too.
    bool AddReserved(Socket* socket);
    // Handler thread. How many of the MaxSockets slots only AddReserved may fill (0 at start).
    void SetReservedSlots(size_t slots) { reserved_ = slots < MaxSockets ? slots : MaxSockets; }
    size_t GetReservedSlots() const { return reserved_; }
    // Handler thread. Takes a socket that is still waiting to be added out of the pending list,
    // so that one given up at once never holds a slot; false when the handler has taken it over
    // already (or never had it).
    bool Withdraw(Socket* socket);
    // Handler thread. Forgets the socket at once (its descriptor is the caller's to close).
    void Remove(Socket* socket);
    // Handler thread (called by a socket's destructor). Connections whose parent it was lose
    // their parent.
    void ForgetParent(Socket* socket);
    // Handler thread. Sockets held, counting pending ones.
    size_t GetCount() const { return active_.size() + pending_.size(); }
    // Handler thread. Sockets held that are not flagged to close: what GetCount falls to once the
    // current pass has left the flagged ones.
    size_t GetOpenCount() const;

    // Handler thread. Takes over pending sockets, waits up to the timeout for activity (or a
    // Wakeup), runs the callbacks, then closes and leaves the flagged sockets. Returns the number
    // of descriptors that had activity, -1 when poll failed.
    int Select(long seconds, long microseconds);
    // Any thread; async-signal-safe. Ends a running Select at once, or the next one.
    void Wakeup();

private:
    bool AddWithin(Socket* socket, size_t limit);
    void TakePending();
    void RemoveFlagged();
    Socket* Find(uint64_t serial) const;

    std::map<uint64_t, Socket*> active_;  // by serial
    std::vector<Socket*> pending_;
    std::vector<Socket*> taken_;
    // What one Select polls, kept between calls so that a wake-up allocates nothing.
    std::vector<struct pollfd> polled_;
    std::vector<uint64_t> polledSerials_;
    int wakeFd_ = -1;
    size_t reserved_ = 0;
    bool destroying_ = false;
};

}  // namespace sockets
