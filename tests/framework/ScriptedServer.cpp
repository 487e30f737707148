#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>

namespace framework_testing {

std::string Connection::ReadHead()
{
    char buffer[4096];
    while (pending_.find("\r\n\r\n") == std::string::npos) {
        ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0)
            return std::string();
        pending_.append(buffer, static_cast<size_t>(got));
    }
    size_t end = pending_.find("\r\n\r\n") + 4;
    std::string head = pending_.substr(0, end);
    pending_.erase(0, end);
    return head;
}

void Connection::Send(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

void Connection::SendInPieces(const std::string& bytes, size_t piece)
{
    for (size_t at = 0; at < bytes.size(); at += piece) {
        Send(bytes.substr(at, piece));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Connection::WaitForClose()
{
    char buffer[256];
    while (recv(fd_, buffer, sizeof buffer, 0) > 0) {
    }
}

ScriptedServer::ScriptedServer(Script script) : script_(script), listenFd_(-1), port_(0), stopping_(false)
{
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listenFd_, 16);
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer()
{
    stopping_ = true;
    shutdown(listenFd_, SHUT_RDWR);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : open_)
            shutdown(fd, SHUT_RDWR);
    }
    thread_.join();
    close(listenFd_);
}

std::string ScriptedServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ScriptedServer::Requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ScriptedServer::Run()
{
    while (!stopping_) {
        int fd = accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            return;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_.push_back(fd);
        }
        Connection connection(fd);
        std::string request = connection.ReadHead();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        if (!request.empty() && !stopping_)
            script_(connection, request);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
        }
        close(fd);
    }
}

PythonHttpServer::PythonHttpServer(const std::string& folder) : pid_(-1), port_(0), output_(-1)
{
    int out[2];
    if (pipe(out) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
               folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // "Serving HTTP on 127.0.0.1 port 41234 (http://127.0.0.1:41234/) ..."
    std::string text;
    char buffer[256];
    std::regex pattern("port ([0-9]+)[^0-9]");  // whole number: reads may end inside it
    std::smatch match;
    while (!std::regex_search(text, match, pattern)) {
        ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    if (std::regex_search(text, match, pattern))
        port_ = std::stoi(match[1]);
    // Kept open until the server ends: it may still be writing the rest of its line.
    output_ = out[0];
}

PythonHttpServer::~PythonHttpServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0)
        close(output_);
}

}  // namespace framework_testing
