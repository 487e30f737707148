// The error the library throws where its contract says so (the Json value's parse and type errors).
#pragma once

#include <stdexcept>
#include <string>

namespace sockets {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace sockets
