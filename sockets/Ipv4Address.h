// An IPv4 address and port. Only dotted numbers and "localhost" are accepted: the library never
// resolves names.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace sockets {

class Ipv4Address {
public:
    // Any thread. An invalid host leaves the address invalid (IsValid false).
    Ipv4Address(const std::string& host, uint16_t port);

    bool IsValid() const { return valid_; }
    uint16_t GetPort() const;
    const sockaddr_in& SockAddr() const { return addr_; }

private:
    sockaddr_in addr_{};
    bool valid_ = false;
};

}  // namespace sockets
