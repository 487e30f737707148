#include "support/OneShotHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace testing_support {

OneShotHttpServer::OneShotHttpServer(std::vector<std::string> pieces) : pieces_(std::move(pieces))
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    timeval timeout{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    thread_ = std::thread([this] { Serve(); });
}

OneShotHttpServer::~OneShotHttpServer()
{
    thread_.join();
    ::close(fd_);
}

void OneShotHttpServer::Serve()
{
    int peer = ::accept(fd_, nullptr, nullptr);
    if (peer < 0)
        return;
    timeval timeout{10, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
    }
    for (const std::string& piece : pieces_) {
        ::send(peer, piece.data(), piece.size(), MSG_NOSIGNAL);
        // Separate writes so the client sees separate blocks more often than not.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(peer);
}

}  // namespace testing_support
