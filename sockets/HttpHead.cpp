#include "HttpHead.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace sockets {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::vector<std::string> CommaList(const std::string& value)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos)
            comma = value.size();
        items.push_back(Trim(value.substr(start, comma - start)));
        start = comma + 1;
    }
    return items;
}

}  // namespace

bool ParseHttpDigits(const std::string& text, uint64_t limit, uint64_t& out)
{
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > limit)
        return false;
    out = value;
    return true;
}

bool ParseHttpHead(const std::string& head, HttpHead* out)
{
    size_t lineEnd = std::min(head.find("\r\n"), head.size());
    std::string statusLine = head.substr(0, lineEnd);
    if (statusLine.compare(0, 5, "HTTP/") != 0)
        return false;
    size_t space = statusLine.find(' ');
    if (space == std::string::npos)
        return false;
    uint64_t status = 0;
    if (!ParseHttpDigits(statusLine.substr(space + 1, 3), 999, status))
        return false;
    out->status = static_cast<int>(status);

    int chunked = 0;
    bool otherCoding = false;
    bool badLength = false;
    bool haveLength = false;
    uint64_t length = 0;
    size_t pos = lineEnd + 2;
    while (pos < head.size()) {
        size_t end = std::min(head.find("\r\n", pos), head.size());
        std::string line = head.substr(pos, end - pos);
        pos = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = Lower(Trim(line.substr(0, colon)));
        std::string value = Trim(line.substr(colon + 1));
        out->headers[name] = value;
        if (name == "transfer-encoding") {
            for (const std::string& coding : CommaList(Lower(value))) {
                if (coding == "chunked")
                    ++chunked;
                else if (!coding.empty() && coding != "identity")
                    otherCoding = true;
            }
        } else if (name == "content-length") {
            uint64_t number = 0;
            if (!ParseHttpDigits(value, UINT64_MAX / 10, number) || (haveLength && number != length))
                badLength = true;
            haveLength = true;
            length = number;
        }
    }
    if (otherCoding || chunked > 1) {
        out->framing = HttpHead::Framing::Refused;
    } else if (chunked == 1) {
        out->framing = HttpHead::Framing::Chunked;
    } else if (badLength) {
        out->framing = HttpHead::Framing::Refused;
    } else if (haveLength) {
        out->framing = HttpHead::Framing::Length;
        out->contentLength = length;
    } else {
        out->framing = HttpHead::Framing::ToClose;
    }
    return true;
}

}  // namespace sockets
