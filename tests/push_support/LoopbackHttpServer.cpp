#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace testing_support {

const std::string LoopbackHttpServer::kHold = std::string("\0hold", 5);
const std::string LoopbackHttpServer::kDrop = std::string("\0drop", 5);

LoopbackHttpServer::LoopbackHttpServer(Responder responder) : responder_(std::move(responder))
{
    if (pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 16) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    char byte = 1;
    ssize_t ignored = write(stopPipe_[1], &byte, 1);
    (void)ignored;
    thread_.join();
    for (std::thread& connection : connections_)
        connection.join();
    close(listenFd_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

std::string LoopbackHttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> LoopbackHttpServer::Targets() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
}

bool LoopbackHttpServer::WaitForRequests(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return targets_.size() >= count; });
}

std::string LoopbackHttpServer::Ok(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string LoopbackHttpServer::Page(const std::string& html)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: " +
           std::to_string(html.size()) + "\r\nConnection: close\r\n\r\n" + html;
}

std::string LoopbackHttpServer::Status(const std::string& status, const std::string& headLines)
{
    return "HTTP/1.1 " + status + "\r\n" + headLines + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string LoopbackHttpServer::QueryValue(const std::string& target, const std::string& name)
{
    size_t query = target.find('?');
    if (query == std::string::npos)
        return std::string();
    std::string rest = "&" + target.substr(query + 1);
    size_t at = rest.find("&" + name + "=");
    if (at == std::string::npos)
        return std::string();
    size_t begin = at + name.size() + 2;
    std::string raw = rest.substr(begin, rest.find('&', begin) - begin);
    std::string value;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
            value.push_back(static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            value.push_back(raw[i] == '+' ? ' ' : raw[i]);
        }
    }
    return value;
}

void LoopbackHttpServer::Run()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            connections_.emplace_back([this, fd] {
                Serve(fd);
                close(fd);
            });
        }
    }
}

void LoopbackHttpServer::Serve(int fd)
{
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, 5000) <= 0 || fds[1].revents != 0)
            return;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        head.append(buffer, static_cast<size_t>(n));
    }
    size_t firstSpace = head.find(' ');
    size_t secondSpace = head.find(' ', firstSpace + 1);
    std::string target = firstSpace == std::string::npos ? std::string() : head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::string response = responder_(target);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        targets_.push_back(target);
    }
    arrived_.notify_all();
    if (response == kDrop)
        return;
    if (response == kHold) {
        pollfd stop = {stopPipe_[0], POLLIN, 0};
        while (poll(&stop, 1, -1) < 0 && errno == EINTR) {
        }
        return;
    }
    size_t sent = 0;
    while (sent < response.size()) {
        ssize_t n = send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
}

}  // namespace testing_support
