// The Flash socket-policy exchange, on both ports. Any thread.
#pragma once

#include <cstddef>
#include <string>

// The block starts with "<policy-file-request/>" and a NUL; what follows is ignored, and nothing
// beyond the block is looked at.
bool IsPolicyRequest(const char* bytes, size_t count);
// The answer with its NUL: the site's own domains (domain and *.domain) on the session port only.
std::string PolicyAnswer(const std::string& siteDomain, int sessionPort);
