#include "support/LoopbackClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace testing_support {

LoopbackClient::LoopbackClient(int port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL, 0) | O_NONBLOCK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        connected_ = true;
        return;
    }
    if (errno != EINPROGRESS)
        return;
    // The handshake needs no accept, only room in the listener's backlog.
    pollfd wait{fd_, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    connected_ = ::poll(&wait, 1, 5000) == 1 && ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                 error == 0;
}

LoopbackClient::~LoopbackClient() { Close(); }

bool LoopbackClient::Send(const std::string& bytes)
{
    size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
    }
    return sent == bytes.size();
}

void LoopbackClient::Receive()
{
    char buffer[65536];
    while (fd_ >= 0 && !closed_) {
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            received_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        closed_ = true;
    }
}

void LoopbackClient::Close(bool reset)
{
    if (fd_ < 0)
        return;
    if (reset) {
        linger option{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    }
    ::close(fd_);
    fd_ = -1;
}

bool PumpUntil(const std::function<void()>& pass, const std::function<bool()>& done, int maxPasses)
{
    for (int i = 0; i < maxPasses; ++i) {
        if (done())
            return true;
        pass();
    }
    return done();
}

int FreeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

int ConnectLoopback(int port, int receiveBuffer, int sendTimeoutSeconds)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (sendTimeoutSeconds > 0) {
        timeval limit{sendTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool AskPolicy(int port, int waitSeconds, double* ms)
{
    static const std::string request("<policy-file-request/>\0", 23);
    static const std::string answerStart("<cross-domain-policy>");
    const int fd = ConnectLoopback(port, 0, 2);
    if (fd < 0)
        return false;
    timeval limit{waitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const auto asked = std::chrono::steady_clock::now();
    char answer[512];
    const ssize_t got = SendAll(fd, request) ? ::recv(fd, answer, sizeof answer, 0) : -1;
    const bool answered = got >= static_cast<ssize_t>(answerStart.size()) &&
                          std::string(answer, answerStart.size()) == answerStart;
    if (ms != nullptr)
        *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    ::close(fd);
    return answered;
}

void CycleMuteConnections(int port, int count, int periodMs, const std::atomic<bool>& stop)
{
    std::vector<int> fds(static_cast<size_t>(count), -1);
    const auto start = std::chrono::steady_clock::now();
    for (int tick = 0; !stop.load(); ++tick) {
        int& fd = fds[static_cast<size_t>(tick % count)];
        if (fd >= 0)
            ::close(fd);
        fd = ConnectLoopback(port, 0, 2);
        const long long next = static_cast<long long>(periodMs) * (tick + 1) / count;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(next));
    }
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

}  // namespace testing_support
