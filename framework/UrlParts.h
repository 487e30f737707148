// A URL cut into scheme, host, port and path.
#pragma once

#include <string>

namespace framework {

struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;  // text; empty when the URL names none
    std::string path;
};

// Any thread. "scheme://host:port/path" with scheme ("http" when absent), port and path ("/")
// optional; all parts empty when the URL does not have that form.
UrlParts SplitUrl(const std::string& url);

}  // namespace framework
