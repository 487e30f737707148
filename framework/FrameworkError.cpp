#include "FrameworkError.h"

#include <string>

namespace framework {
namespace error {

namespace {

class HttpCategory : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "framework.http"; }
    std::string message(int value) const override
    {
        switch (static_cast<HttpError>(value)) {
        case timed_out: return "timed out";
        case head_too_large: return "response head too large";
        case bad_response: return "response head not parsable";
        case bad_content_length: return "bad Content-Length";
        case bad_chunk: return "bad chunked encoding";
        case body_too_large: return "body too large";
        case truncated_body: return "body truncated";
        case bad_url: return "bad URL";
        case bad_port: return "port out of range";
        case bad_redirect: return "bad redirect";
        case too_many_redirects: return "too many redirects";
        case unexpected_status: return "unexpected status";
        case no_client: return "no client";
        case no_body: return "no body";
        case conflicting_length: return "conflicting Content-Length values";
        case unsupported_coding: return "unsupported transfer coding";
        case step_exception: return "exception in a client step";
        }
        return "unknown framework error";
    }
};

}  // namespace

const boost::system::error_category& http_category()
{
    static const HttpCategory category;
    return category;
}

}  // namespace error
}  // namespace framework
