// The engine's local HTTP endpoint: GET /videos<link>?source=vexa&vid=..&state=..&start=N answers
// with the regular file at the cache folder joined with <link> (reached without following links),
// from byte N to its end, with a Content-Length. Bound to 127.0.0.1 on an ephemeral port; answers
// run concurrently. For tests, a file "<segment>.cutoff" holding a byte position makes the
// answers for that segment stop there (an engine failing mid-segment), and a file
// "<segment>.pause" holding a byte count and milliseconds makes them wait that long after that
// many body bytes, then go on (an engine waiting on its peers).
//
// It lives in the kernel's process and shares its descriptors, so a local flood must not use
// them up: a connection that sends no request head within 3 s is closed; an answer whose reader
// takes no byte of it for the unread limit is ended; at most a quarter of the descriptor limit
// (256 at most) are open at once, and a new one past that closes the one that has kept the engine
// waiting longest, for its request head or for its reader to take the answer (the engine's own
// waits do not count), so a peer that asks and reads is never refused for those that do not;
// only when none keeps the engine waiting is the new one closed itself. An accept that fails for
// want of descriptors is tried again 100 ms later, any other at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

// The name of the engine's serving threads.
constexpr const char* EngineThreadName = "vexa-engine";

class EngineHttpServer {
public:
    // An answer's reader may leave it waiting this long before it is ended. A full table already
    // makes room from the longest waiting, so this only returns what abandoned answers hold; it
    // is long because the kernel leaves its fetch unread while its player is paused.
    static constexpr std::chrono::milliseconds DefaultUnreadLimit{std::chrono::minutes(30)};

    // cacheDirNative: native folder the links are resolved under.
    explicit EngineHttpServer(const std::string& cacheDirNative,
                              std::chrono::milliseconds unreadLimit = DefaultUnreadLimit);
    ~EngineHttpServer();
    EngineHttpServer(const EngineHttpServer&) = delete;
    EngineHttpServer& operator=(const EngineHttpServer&) = delete;

    // Binds and starts the serving threads; false when the port cannot be bound.
    bool Start();
    // Closes the listener and every connection and joins the threads.
    void Stop();
    uint16_t port() const { return port_; }

    // The path below the cache folder ("/"-separated, starting with "/") that a request target
    // names, or empty when the target is not a /videos request or its link would leave the cache
    // folder. *start receives the start offset. The file is served only when every step of the
    // path is a real folder and the last a regular file: links are never followed.
    static std::string ResolveTarget(const std::string& target, int64_t* start);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
};

}  // namespace engine
