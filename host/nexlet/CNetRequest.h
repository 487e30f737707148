// One HTTP GET that CTaskModule fetches: the address, with the time limit and the body cap at the
// library's defaults unless the caller changes them.
#pragma once

#include <cstddef>
#include <string>

class CNetRequest {
public:
    static constexpr int kDefaultTimeoutMs = 15000;
    static constexpr size_t kDefaultMaxBodyBytes = 1024 * 1024;

    explicit CNetRequest(const std::string& url) : url(url) {}

    std::string url;
    // The whole fetch (connect, send, answer) ends with a time-out error after this.
    int timeoutMs = kDefaultTimeoutMs;
    // A longer answer ends with a too-large error.
    size_t maxBodyBytes = kDefaultMaxBodyBytes;
};
