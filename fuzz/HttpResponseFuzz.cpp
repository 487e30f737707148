// Fuzz target: the response head parser and the chunk decoder on the same bytes. The input is cut
// at its first "\r\n\r\n": the part before (with the blank line) is parsed as a head, the rest is
// decoded as a chunked body fed in pieces whose sizes come from the input's first byte.
// Properties: the status line is taken exactly when the pattern it is written after takes it (for
// lines short enough for the pattern), with the same parts; chunked framing carries no length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/ChunkDecoder.h"
#include "framework/HttpLimits.h"
#include "framework/HttpResponse.h"
#include "framework/IOBuffer.h"
#include "framework/UnsizedBody.h"

#include <boost/regex.hpp>

namespace {

// The status line's pattern, by which the hand parser is checked on lines short enough for it.
void CheckStatusLine(const std::string& head)
{
    const std::string line = head.substr(0, head.find("\r\n"));
    if (line.size() > 512)
        return;
    static const boost::regex pattern("^([a-zA-Z]+/[0-9\\.]+) ([0-9]+) ([\\w -]+)[\\s]*", boost::regex::perl);
    boost::smatch match;
    const bool matched = boost::regex_match(line, match, pattern);
    framework::StatusLine parsed;
    if (framework::ParseStatusLine(line, &parsed) != matched)
        __builtin_trap();
    if (matched && (parsed.version != match[1].str() || parsed.code != match[2].str() || parsed.reason != match[3].str()))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find("\r\n\r\n");
    std::string head = split == std::string::npos ? input : input.substr(0, split + 4);
    std::string body = split == std::string::npos ? input : input.substr(split + 4);

    CheckStatusLine(head);
    framework::HttpResponse response{framework::IOBuffer(head)};
    if (response.IsParsed()) {
        int64_t start = 0;
        int64_t end = 0;
        response.GetContentRange(start, end);
        response.GetContentLength();
        framework::BodyFraming framing;
        if (!framework::GetBodyFraming(response, &framing) && framing.transferChunked &&
            (framing.contentLength != -1 || response.GetContentLength() != -1))
            __builtin_trap();
        response.ToLogString();
    }

    framework::ChunkDecoder decoder;
    size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
    std::string pending;
    int64_t decoded = 0;
    for (size_t at = 0; at <= body.size(); at += piece) {
        pending += body.substr(at, piece);
        while (true) {
            size_t used = 0;
            std::string out;
            boost::system::error_code error;
            framework::ChunkDecoder::Status status = decoder.Next(pending.data(), pending.size(), &used, out, error);
            if (used > pending.size())
                __builtin_trap();
            pending.erase(0, used);
            decoded += static_cast<int64_t>(out.size());
            if (decoded >= framework::MaxBodyBytes)
                __builtin_trap();
            if (status != framework::ChunkDecoder::Piece)
                break;
        }
    }
    return 0;
}
