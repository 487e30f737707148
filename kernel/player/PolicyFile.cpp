#include "kernel/player/PolicyFile.h"

#include <algorithm>
#include <cstring>

namespace {

const char PolicyRequest[] = "<policy-file-request/>";  // sent with its NUL
static_assert(sizeof PolicyRequest == PolicyRequestBytes, "the request is sent with its NUL");

// The domain is a setting; keep it from breaking out of its attribute.
std::string EscapeAttribute(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

}  // namespace

bool IsPolicyRequest(const char* bytes, size_t count)
{
    return count >= sizeof PolicyRequest && std::memcmp(bytes, PolicyRequest, sizeof PolicyRequest) == 0;
}

Greeting ClassifyGreeting(const std::string& bytes)
{
    const size_t requestBytes = sizeof PolicyRequest;  // with its NUL
    const size_t compared = std::min(bytes.size(), requestBytes);
    if (std::memcmp(bytes.data(), PolicyRequest, compared) != 0)
        return Greeting::Other;
    return compared == requestBytes ? Greeting::PolicyRequest : Greeting::Partial;
}

std::string PolicyAnswer(const std::string& siteDomain, int sessionPort)
{
    const std::string domain = EscapeAttribute(siteDomain);
    const std::string ports = std::to_string(sessionPort);
    std::string answer = "<cross-domain-policy>";
    answer += "<allow-access-from domain=\"" + domain + "\" to-ports=\"" + ports + "\"/>";
    answer += "<allow-access-from domain=\"*." + domain + "\" to-ports=\"" + ports + "\"/>";
    answer += "</cross-domain-policy>";
    answer.push_back('\0');
    return answer;
}
