// One HTTP/1.1 GET over a plain TCP connection, inside the library: the worker threads of the
// fetcher and of the pingback sender use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nexlet {

// Calling thread; blocks at most timeoutMs, name resolution included. Only "http://" addresses;
// an address with blanks or control characters is refused. Success needs status 200; the body is
// read by Content-Length, chunked encoding or up to the close, and may not pass maxBody bytes.
// cancelFd, when not -1, cuts the fetch short (NEXLET_TIMEOUT) as soon as it becomes readable.
// Returns a NexletError code.
int32_t HttpGet(const std::string& url, int timeoutMs, size_t maxBody, int cancelFd, std::string* body);

}  // namespace nexlet
