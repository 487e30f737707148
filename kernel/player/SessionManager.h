// The player sessions, one per connection, keyed by the connection's serial number.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <map>

class KernelServer;
class PlayerConnection;
class Session;

class SessionManager {
public:
    // At most this many sessions exist at a time.
    static constexpr int MaxSessions = 7;

    explicit SessionManager(KernelServer* server) : server_(server) {}
    // Frees the sessions left (the kernel's manager lives until the process ends).
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Kernel thread. A session for a new connection; false when the key already has one, or when
    // MaxSessions exist and none of them gives up its place (a closing one, or one that is mute).
    bool CreateSession(int key, PlayerConnection* connection);
    // Kernel thread. The session of a connection, or null.
    Session* FindSession(int key);
    // Kernel thread. One session pass at clock value now: ends closing and silent sessions, sends
    // the kernel's heartbeats, drives loading and delivery.
    void Tick(int now);
    // What a session pass would find to do at clock value now. Kernel thread.
    struct Work {
        // A session can deliver, load or prefetch, must pause or resume its engine reads, or is to
        // end: the kernel loop wakes for the next pass.
        bool urgent = false;
        // Urgent work, or a heartbeat to send or judge, or a fetch past its limits: a pass that
        // runs anyway has something to do. These never wake the loop by themselves; its own
        // one-second wait or socket activity brings it round, as it always has.
        bool any = false;
        // Urgent work waits this long for real loads started at most FirstBytesGatherMs ago to
        // bring their first bytes, so players that start together get their first frames from one
        // pass instead of the later ones waiting 25 ms for the next.
        int gatherMs = 0;
        // Milliseconds until a session's heartbeat, its silence limit or the end of a hold on its
        // reading falls due; -1 when none. The loop wakes for it, so a silent player hears the
        // kernel every 500 ms and its session ends at 5 s.
        int dueMs = -1;
    };
    static constexpr int FirstBytesGatherMs = 10;
    Work PendingWork(int now) const;
    // Any thread. Number of sessions; the window procedure reads it from the main thread.
    int SessionCount() const { return sessionCount_.load(); }

    // A session that ends leaves its connection open (the player may still be there). These
    // connections are closed only to make room, oldest first. Kernel thread.
    void ConnectionEnded(const PlayerConnection* connection);
    // Closes the connection left the longest; false when none is left.
    bool CloseOldestLeftConnection();
    size_t LeftConnectionCount() const { return leftConnections_.size(); }

private:
    // With the sessions full: ends a closing session, else closes the connection that has been
    // mute the longest and ends its session; false when there is neither.
    bool GiveUpPlace(int now);
    // Stops the session, logs its end and frees it; its connection stays open.
    void EndSession(Session* session);
    // After sessions ended: frees the spare media blocks the others cannot use, and trims the heap.
    void GiveBackMemory();
    // One session's share of the pass; true when the session is to end.
    bool Serve(Session* session, int now);

    KernelServer* server_;
    std::map<int, Session*> sessions_;
    std::atomic<int> sessionCount_{0};
    std::list<PlayerConnection*> leftConnections_;  // oldest first
};
