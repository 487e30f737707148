// Error codes of the framework's HTTP stack, in a category of their own.
#pragma once

#include <boost/system/error_code.hpp>

namespace framework {
namespace error {

enum HttpError {
    timed_out = 1,           // a step found no progress within its time limit
    head_too_large,          // the response head exceeded MaxHeadBytes
    bad_response,            // the response head did not parse
    bad_content_length,      // Content-Length present but not decimal digits
    bad_chunk,               // a chunk size line or the CRLF after a chunk is malformed
    body_too_large,          // the body exceeds MaxBodyBytes
    truncated_body,          // the connection ended inside a chunked body
    bad_url,                 // no request can be made from the URL
    bad_port,                // a port outside 1..65535
    bad_redirect,            // a redirect without a usable Location
    too_many_redirects,      // more than MaxRedirects redirects
    unexpected_status,       // a status the downloader does not take
    no_client,               // no client of the asked kind
    no_body,                 // the exchange ended without delivering a body
    conflicting_length,      // Content-Length given more than once with different values
    unsupported_coding,      // a transfer coding other than chunked
    step_exception           // the client's own work in a step threw
};

const boost::system::error_category& http_category();

inline boost::system::error_code make_error_code(HttpError e)
{
    return boost::system::error_code(static_cast<int>(e), http_category());
}

}  // namespace error
}  // namespace framework

namespace boost {
namespace system {
template <>
struct is_error_code_enum<framework::error::HttpError> {
    static const bool value = true;
};
}  // namespace system
}  // namespace boost
