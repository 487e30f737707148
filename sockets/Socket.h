// Base of every socket the handler drives: owns one descriptor and the flags the handler reads.
// Kernel thread only (the thread that runs the handler's Select).
#pragma once

#include <cstdint>

namespace sockets {

class SocketHandler;

class Socket {
public:
    explicit Socket(SocketHandler& handler);
    // Leaves the handler's tables and closes the descriptor.
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    SocketHandler& Handler() const { return handler_; }
    int GetSocket() const { return fd_; }
    // Unique for the life of the process; the handler tells sockets apart by it, never by address.
    uint64_t Serial() const { return serial_; }

    // Flags the socket: after the callbacks of the current (or next) Select the handler closes it,
    // leaves it and, when it owns it, deletes it. Safe from the socket's own callbacks.
    void SetCloseAndDelete() { closeAndDelete_ = true; }
    bool CloseAndDelete() const { return closeAndDelete_; }
    // Whether the handler deletes the socket when it leaves (accepted connections).
    void SetDeleteByHandler(bool owned = true) { deleteByHandler_ = owned; }
    bool DeleteByHandler() const { return deleteByHandler_; }

    // The listener that accepted this connection; cleared when that listener is destroyed.
    Socket* GetParent() const { return parent_; }
    void SetParent(Socket* parent) { parent_ = parent; }

    // Closes the socket: by default flags it (SetCloseAndDelete).
    virtual void Close() { SetCloseAndDelete(); }

    // Called by the handler from Select. OnRead for readable, hung-up or failed descriptors
    // (readable ones only while WantRead is true); OnWrite when WantWrite is true and the
    // descriptor is writable.
    virtual void OnRead() {}
    virtual void OnWrite() {}
    virtual bool WantRead() const { return true; }
    virtual bool WantWrite() const { return false; }
    // Called once by the handler after it has taken the socket out of its tables, before it
    // deletes it (when it owns it). The default closes the descriptor.
    virtual void OnRemoved() { CloseDescriptor(); }

protected:
    // Takes over a descriptor (made non-blocking); a previous one is closed.
    void Attach(int fd);
    void CloseDescriptor();

private:
    SocketHandler& handler_;
    int fd_ = -1;
    uint64_t serial_;
    bool closeAndDelete_ = false;
    bool deleteByHandler_ = false;
    Socket* parent_ = nullptr;
};

}  // namespace sockets
