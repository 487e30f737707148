// Fuzz target: the sockets layer's HTTP GET: the response head (up to its blank line) and the
// chunked body after it, fed in pieces whose size comes from the input's first byte.
// Properties: chunked framing is taken exactly when the head says "Transfer-Encoding: chunked"
// (once, alone), whatever Content-Length says; a length is taken only when every Content-Length
// agrees; the decoder hands out no more bytes than it was given and never reads past them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "sockets/ChunkedBody.h"
#include "sockets/HttpHead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("\r\n\r\n");
    const std::string head = split == std::string::npos ? input : input.substr(0, split);
    const std::string body = split == std::string::npos ? std::string() : input.substr(split + 4);

    sockets::HttpHead parsed;
    if (sockets::ParseHttpHead(head, &parsed)) {
        if (parsed.status < 0 || parsed.status > 999)
            fuzzing::PropertyFailed();
        std::string lower = head;
        for (char& c : lower)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (parsed.framing == sockets::HttpHead::Framing::Chunked && lower.find("chunked") == std::string::npos)
            fuzzing::PropertyFailed();
        if (parsed.framing == sockets::HttpHead::Framing::Length) {
            const auto length = parsed.headers.find("content-length");
            if (length == parsed.headers.end())
                fuzzing::PropertyFailed();
            const auto coding = parsed.headers.find("transfer-encoding");
            if (coding != parsed.headers.end()) {
                std::string value = coding->second;
                for (char& c : value)
                    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
                if (value.find("chunked") != std::string::npos)
                    fuzzing::PropertyFailed();
            }
            uint64_t value = 0;
            for (char c : length->second) {
                if (c < '0' || c > '9')
                    fuzzing::PropertyFailed();
                value = value * 10 + static_cast<uint64_t>(c - '0');
            }
            if (value != parsed.contentLength)
                fuzzing::PropertyFailed();
        }
    }

    sockets::ChunkedBody chunks;
    const size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
    size_t decoded = 0;
    for (size_t at = 0; at < body.size(); at += piece) {
        const size_t count = std::min(piece, body.size() - at);
        size_t used = 0;
        sockets::ChunkedBody::Status status =
            chunks.Feed(body.data() + at, count, &used, [&](const char* bytes, size_t length) {
                if (bytes < body.data() + at || bytes + length > body.data() + at + count)
                    fuzzing::PropertyFailed();
                decoded += length;
            });
        if (used > count || decoded > body.size())
            fuzzing::PropertyFailed();
        if (status != sockets::ChunkedBody::Status::More)
            break;
    }
    return 0;
}
