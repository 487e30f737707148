// Every limit of the HTTP clients and the downloader, in one place.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace framework {

// A peer that stops answering makes the step fail after these many milliseconds.
struct HttpTimeouts {
    int connectMs = 10000;  // name resolution, and each connection attempt
    int headMs = 30000;     // writing the request and reading the whole response head
    int bodyMs = 30000;     // longest wait for the next body bytes
    // Blocking client only. When set, no step waits past this instant, so a peer that trickles
    // bytes cannot stretch the exchange (redirects included) beyond it: timed_out.
    std::chrono::steady_clock::time_point deadline{};
    // Blocking client only. Another thread may set it: the step in flight ends within
    // CancelPollMs and every later step fails at once (operation_aborted).
    std::shared_ptr<const std::atomic<bool>> cancel;
};

// How often a blocking step looks at its cancel flag.
constexpr int CancelPollMs = 100;

// A response head (status line and headers) larger than this is refused.
constexpr int MaxHeadBytes = 64 * 1024;
// Bodies of this size or more are not read (the downloader's Content-Length limit and the cap of
// chunked and read-to-end bodies alike).
constexpr int64_t MaxBodyBytes = 10 * 1048576;
// Redirects followed by one download.
constexpr int MaxRedirects = 8;
// Longest chunk-size line (with extensions) and longest trailer.
constexpr int MaxChunkLine = 4096;
constexpr int MaxTrailerBytes = 64 * 1024;

}  // namespace framework
