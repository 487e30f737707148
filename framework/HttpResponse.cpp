#include "HttpResponse.h"

#include <vector>

#include <boost/format.hpp>
#include <boost/regex.hpp>

#include "SplitString.h"
#include "StringUtil.h"

namespace framework {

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
    static const boost::regex statusLine("^([a-zA-Z]+/[0-9\\.]+) ([0-9]+) ([\\w -]+)[\\s]*", boost::regex::perl);
    boost::smatch match;
    if (!boost::regex_match(lines[0], match, statusLine))
        return false;
    version_ = match[1].str();
    int32_t status = 0;
    if (!ParseDecimalInt32(match[2].str(), &status))
        return false;
    status_ = status;
    reason_ = match[3].str();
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

int64_t HttpResponse::GetContentLength() const
{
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
