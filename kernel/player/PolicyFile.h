// The Flash socket-policy exchange, on both ports. Any thread.
#pragma once

#include <cstddef>
#include <string>

// "<policy-file-request/>" with its NUL.
constexpr size_t PolicyRequestBytes = 23;

// The block starts with "<policy-file-request/>" and a NUL; what follows is ignored, and nothing
// beyond the block is looked at.
bool IsPolicyRequest(const char* bytes, size_t count);

// What the first bytes of a connection are, as they arrive: a part of the policy request so far
// (nothing yet included), the whole request (with whatever follows it), or something else.
enum class Greeting { Partial, PolicyRequest, Other };
Greeting ClassifyGreeting(const std::string& bytes);
// The answer with its NUL: the site's own domains (domain and *.domain) on the session port only.
std::string PolicyAnswer(const std::string& siteDomain, int sessionPort);
