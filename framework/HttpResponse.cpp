#include "HttpResponse.h"

#include <vector>

#include <boost/format.hpp>

#include "SplitString.h"
#include "StringUtil.h"

namespace framework {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsReasonChar(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == ' ' || c == '-'; }
bool IsSpaceChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Moves at past every character that passes the test; returns how many there were.
template <typename Test>
size_t Skip(const std::string& text, size_t& at, Test test)
{
    size_t start = at;
    while (at < text.size() && test(text[at]))
        ++at;
    return at - start;
}

}  // namespace

bool ParseStatusLine(const std::string& line, StatusLine* out)
{
    size_t at = 0;
    if (Skip(line, at, IsAsciiLetter) == 0 || at >= line.size() || line[at] != '/')
        return false;
    ++at;
    if (Skip(line, at, [](char c) { return IsAsciiDigit(c) || c == '.'; }) == 0 || at >= line.size() ||
        line[at] != ' ')
        return false;
    const size_t versionEnd = at++;
    const size_t codeStart = at;
    if (Skip(line, at, IsAsciiDigit) == 0 || at >= line.size() || line[at] != ' ')
        return false;
    const size_t codeEnd = at++;
    const size_t reasonStart = at;
    // The reason takes every character it may hold (blanks included); what follows must be white
    // space only.
    if (Skip(line, at, IsReasonChar) == 0)
        return false;
    const size_t reasonEnd = at;
    Skip(line, at, IsSpaceChar);
    if (at != line.size())
        return false;
    out->version = line.substr(0, versionEnd);
    out->code = line.substr(codeStart, codeEnd - codeStart);
    out->reason = line.substr(reasonStart, reasonEnd - reasonStart);
    return true;
}

HttpResponse::HttpResponse(const IOBuffer& head) : status_(0), rawHead_(head.ToString()), parsed_(false)
{
    parsed_ = Parse();
}

bool HttpResponse::Parse()
{
    if (rawHead_.find("\r\n\r\n") == std::string::npos)
        return false;
    std::vector<std::string> lines;
    SplitString(rawHead_, "\r\n", lines);
    if (lines.empty())
        return false;
    StatusLine statusLine;
    if (!ParseStatusLine(lines[0], &statusLine))
        return false;
    version_ = statusLine.version;
    int32_t status = 0;
    if (!ParseDecimalInt32(statusLine.code, &status))
        return false;
    status_ = status;
    reason_ = statusLine.reason;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string line = TrimWhitespace(lines[i]);
        size_t colon = line.find(':');
        if (line.empty() || colon == std::string::npos)
            continue;
        std::string name = TrimWhitespace(line.substr(0, colon));
        std::string value = TrimWhitespace(line.substr(colon + 1));
        headerOrder_.push_back(std::make_pair(name, value));
        headers_[name] = value;
    }
    return true;
}

std::string HttpResponse::GetHeader(const std::string& name) const
{
    std::string wanted = ToLowerAscii(name);
    for (const auto& entry : headers_)
        if (ToLowerAscii(entry.first) == wanted)
            return entry.second;
    return std::string();
}

TransferCoding HttpResponse::GetTransferCoding() const
{
    int chunked = 0;
    bool other = false;
    for (const auto& entry : headerOrder_) {
        if (ToLowerAscii(entry.first) != "transfer-encoding")
            continue;
        std::vector<std::string> codings;
        SplitString(entry.second, ",", codings);
        for (const std::string& coding : codings) {
            std::string name = ToLowerAscii(TrimWhitespace(coding));
            if (name == "chunked")
                ++chunked;
            else if (!name.empty() && name != "identity")
                other = true;
        }
    }
    if (other || chunked > 1)
        return TransferCoding::Unsupported;
    return chunked == 1 ? TransferCoding::Chunked : TransferCoding::None;
}

int64_t HttpResponse::GetContentLength() const
{
    if (GetTransferCoding() != TransferCoding::None)
        return -1;
    int64_t value = 0;
    return ParseDigitsInt64(GetHeader("Content-Length"), &value) ? value : -1;
}

void HttpResponse::GetContentRange(int64_t& start, int64_t& end) const
{
    std::string range = GetHeader("Content-Range");
    if (range.empty()) {
        start = end = -1;
        return;
    }
    size_t blank = range.find(' ');
    size_t dash = range.find('-');
    size_t slash = range.find('/');
    if (range.compare(0, 5, "bytes") != 0 || blank == std::string::npos || dash == std::string::npos ||
        slash == std::string::npos)
        return;
    int64_t first = 0;
    int64_t last = 0;
    if (dash < blank || slash < dash || !ParseDecimalInt64(range.substr(blank + 1, dash - blank - 1), &first) ||
        !ParseDecimalInt64(range.substr(dash + 1, slash - dash - 1), &last)) {
        start = end = -1;
        return;
    }
    start = first;
    end = last;
}

namespace {

std::string HeadText(const HttpResponse& response, bool hideCookies)
{
    std::string text = (boost::format("%1% %2% %3%\r\n") % response.GetVersion() % response.GetStatus() %
                        response.GetReason())
                           .str();
    for (const auto& entry : response.GetHeaderOrder()) {
        bool hidden = hideCookies && ToLowerAscii(entry.first) == "set-cookie";
        text += (boost::format("%1%: %2%\r\n") % entry.first % (hidden ? "(hidden)" : entry.second)).str();
    }
    return text + "\r\n";
}

}  // namespace

std::string HttpResponse::ToString() const { return HeadText(*this, false); }

std::string HttpResponse::ToLogString() const { return HeadText(*this, true); }

}  // namespace framework
