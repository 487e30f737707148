// Connections of the policy port until their request is complete (it is assembled across reads).
// A connection waits at most WaitLimitMs, and at most MaxWaiting wait at once (a new one closes
// the one that has waited longest), so a flood of idle or junk connections never takes the socket
// slots that players need. A request that has arrived is always answered: before a connection is
// closed for its time or to make room, what it has sent is read. Kernel thread only.
#pragma once

#include <cstddef>
#include <list>
#include <string>

class RequestProcessSocket;

class ConnectionGate {
public:
    // A Flash player asks for the policy and sends its first command right after connecting.
    static constexpr int WaitLimitMs = 3000;
    // Leaves room within the handler's unreserved slots for both listeners, seven sessions, the
    // spare slots and the connections being closed in the current pass.
    static constexpr size_t MaxWaiting = 24;

    struct Waiting {
        RequestProcessSocket* connection;
        int since;          // kernel clock at accept
        std::string bytes;  // what arrived so far and is not decided yet
    };

    // A new connection starts waiting; when MaxWaiting already wait, the oldest without a
    // complete request is closed.
    void Admit(RequestProcessSocket* connection, int now);
    // The connection's entry, or null when it does not wait.
    Waiting* Find(const RequestProcessSocket* connection);
    // The connection no longer waits (it became a session, or it ended); it stays open.
    void Forget(const RequestProcessSocket* connection);
    // Closes a waiting connection and forgets it.
    void Close(RequestProcessSocket* connection);
    // Closes the connections that have waited WaitLimitMs or longer without a complete request.
    void CloseExpired(int now);
    // Closes every waiting connection (the listeners are closing).
    void CloseAll();
    // Whether CloseExpired has a connection to close.
    bool HasExpired(int now) const;
    size_t Count() const { return waiting_.size(); }

private:
    // Reads what the oldest connection has sent (its request is answered then); closes it when it
    // still waits.
    void CloseOldest(const char* why, int limit);

    std::list<Waiting> waiting_;  // oldest first
};
