#include "Ipv4Address.h"

#include <arpa/inet.h>

namespace sockets {

Ipv4Address::Ipv4Address(const std::string& host, uint16_t port)
{
    addr_.sin_family = AF_INET;
    addr_.sin_port = htons(port);
    const std::string numeric = host == "localhost" ? "127.0.0.1" : host;
    valid_ = inet_pton(AF_INET, numeric.c_str(), &addr_.sin_addr) == 1;
}

uint16_t Ipv4Address::GetPort() const { return ntohs(addr_.sin_port); }

}  // namespace sockets
