// Every limit of the HTTP clients and the downloader, in one place.
#pragma once

#include <cstdint>

namespace framework {

// A peer that stops answering makes the step fail after these many milliseconds.
struct HttpTimeouts {
    int connectMs = 10000;  // name resolution, and each connection attempt
    int headMs = 30000;     // writing the request and reading the whole response head
    int bodyMs = 30000;     // longest wait for the next body bytes
};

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
