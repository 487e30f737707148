#include "UrlParts.h"

#include <boost/regex.hpp>

namespace framework {

UrlParts SplitUrl(const std::string& url)
{
    static const boost::regex pattern("^(([A-Za-z]+)://)?([^:/]+)(:([0-9]+))?(.*)", boost::regex::perl);
    UrlParts parts;
    boost::smatch match;
    if (!boost::regex_match(url, match, pattern))
        return parts;
    parts.scheme = match[2].matched ? match[2].str() : std::string("http");
    parts.host = match[3].str();
    parts.port = match[5].matched ? match[5].str() : std::string();
    parts.path = match[6].length() > 0 ? match[6].str() : std::string("/");
    return parts;
}

}  // namespace framework
