// What an HTTP client reports, step by step, to the object that drives it.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include "IOBuffer.h"

namespace framework {

class HttpResponse;

class ClientHandler {
public:
    virtual ~ClientHandler() {}
    // Name resolution or every connection attempt failed.
    virtual void OnResolve(boost::system::error_code& error) = 0;
    virtual void OnConnect(boost::system::error_code& error) = 0;
    virtual void OnWrite(boost::system::error_code& error) = 0;
    // response is null when no usable head came.
    virtual void OnReadHeader(boost::system::error_code& error, boost::shared_ptr<HttpResponse> response) = 0;
    // A piece of a body of known length; offset is its first byte's place in the whole resource.
    virtual void OnReadContent(boost::system::error_code& error, IOBuffer& buffer, int64_t offset) = 0;
    // A piece of a body without a length; an empty piece ends the body.
    virtual void OnReadChunk(boost::system::error_code& error, IOBuffer& chunk, int64_t position) = 0;
    // The body is complete without further bytes.
    virtual void OnDown() = 0;
};

}  // namespace framework
