#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <stdexcept>

namespace test_peers {

namespace {

constexpr size_t MaxHeadBytes = 64 * 1024;

bool SendAll(int socket, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

const char* Reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

}  // namespace

std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler))
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener_);
        throw std::runtime_error("bind");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

std::string LoopbackHttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<HttpRequestRecord> LoopbackHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void LoopbackHttpServer::SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void LoopbackHttpServer::Stop()
{
    if (stopping_.exchange(true))
        return;
    shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable())
        acceptor_.join();
    close(listener_);
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int connection : connections_)
            shutdown(connection, SHUT_RDWR);
        workers.swap(workers_);
    }
    for (std::thread& worker : workers)
        worker.join();
}

void LoopbackHttpServer::AcceptLoop()
{
    while (!stopping_) {
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (stopping_)
                return;
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            close(connection);
            return;
        }
        connections_.push_back(connection);
        workers_.emplace_back([this, connection] { Serve(connection); });
    }
}

void LoopbackHttpServer::Serve(int connection)
{
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < MaxHeadBytes) {
        ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<size_t>(n));
    }
    HttpRequestRecord request;
    size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    size_t firstSpace = line.find(' ');
    size_t secondSpace = line.find(' ', firstSpace == std::string::npos ? 0 : firstSpace + 1);
    bool parsed = head.find("\r\n\r\n") != std::string::npos && firstSpace != std::string::npos &&
                  secondSpace != std::string::npos;
    HttpAnswer answer;
    answer.status = 400;
    if (parsed) {
        request.method = line.substr(0, firstSpace);
        request.target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        size_t question = request.target.find('?');
        request.path = PercentDecode(request.target.substr(0, question));
        request.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
        size_t at = lineEnd + 2;
        while (at < head.size()) {
            size_t end = head.find("\r\n", at);
            if (end == std::string::npos || end == at)
                break;
            std::string header = head.substr(at, end - at);
            size_t colon = header.find(':');
            if (colon != std::string::npos) {
                std::string name = header.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                size_t value = header.find_first_not_of(' ', colon + 1);
                request.headers[name] = value == std::string::npos ? std::string() : header.substr(value);
            }
            at = end + 2;
        }
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            handler = handler_;
        }
        answer = handler ? handler(request) : HttpAnswer{404, "", false, false};
    }
    if (answer.stall) {
        // Hold the connection until the peer gives up or the server stops.
        while (!stopping_ && recv(connection, buffer, sizeof buffer, 0) > 0) {
        }
    } else if (!answer.dropConnection) {
        std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) +
                           "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
        if (answer.trickleMs <= 0) {
            SendAll(connection, head + answer.body);
        } else if (SendAll(connection, head)) {
            // Until the body is out, the peer gives up or the server stops.
            for (size_t i = 0; i < answer.body.size() && !stopping_; ++i) {
                if (!SendAll(connection, answer.body.substr(i, 1)))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(answer.trickleMs));
            }
        }
    }
    shutdown(connection, SHUT_WR);
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(std::remove(connections_.begin(), connections_.end(), connection), connections_.end());
    close(connection);
}

LoopbackHttpServer::Handler LoopbackHttpServer::Files(std::shared_ptr<ServedFiles> files)
{
    return [files](const HttpRequestRecord& request) {
        HttpAnswer answer{200, "", false, false};
        if (!files->Find(request.path, answer.body))
            answer.status = 404;
        return answer;
    };
}

}  // namespace test_peers
