// Downloader throughput on a 10 MiB body beside curl, both fetching from the same loopback server.
// Prints both rates and their ratio (ours / curl); the aim is at least 0.7.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <boost/asio/io_service.hpp>

#include "cmdline/CommandLine.h"
#include "framework/GetHttpFile.h"

namespace {

constexpr int BodyBytes = 10 * 1048576 - 1;  // the largest body the downloader reads
constexpr int Rounds = 20;

// Answers every connection with the same response, then closes it.
class BodyServer {
public:
    BodyServer() : response_("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(BodyBytes) + "\r\n\r\n")
    {
        response_.append(BodyBytes, 'v');
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 64);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~BodyServer()
    {
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/body"; }

private:
    void Run()
    {
        while (true) {
            int client = accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            char request[4096];
            std::string head;
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = recv(client, request, sizeof request, 0);
                if (got <= 0)
                    break;
                head.append(request, static_cast<size_t>(got));
            }
            size_t sent = 0;
            while (sent < response_.size()) {
                ssize_t n = send(client, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            close(client);
        }
    }

    std::string response_;
    int fd_;
    int port_;
    std::thread thread_;
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv)
{
    cmdline::CommandLine line("download_bench", "",
                              "Throughput of the framework's downloader beside curl: both fetch a 10 MiB body\n"
                              "from the same server on 127.0.0.1, 20 rounds each; prints both rates and their\n"
                              "ratio, whose aim is at least 0.7.");
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    BodyServer server;
    std::string url = server.Url();

    int good = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Rounds; ++i) {
        boost::asio::io_service io;
        auto file = framework::GetHttpFile::Create(io);
        file->Start(url, "", false, -1, -1, [&good](framework::IOBuffer body, const boost::system::error_code& error) {
            if (!error && body.size() == BodyBytes)
                ++good;
        });
        file->Stop();
    }
    double ours = Seconds(start);

    std::string command = "curl -s";
    for (int i = 0; i < Rounds; ++i)
        command += " -o /dev/null '" + url + "'";
    start = std::chrono::steady_clock::now();
    int curlStatus = std::system(command.c_str());
    double curl = Seconds(start);

    double mib = static_cast<double>(BodyBytes) * Rounds / 1048576.0;
    std::printf("ours  %.1f MiB/s (%d of %d bodies whole)\n", mib / ours, good, Rounds);
    std::printf("curl  %.1f MiB/s (exit %d)\n", mib / curl, curlStatus);
    std::printf("ratio %.2f (aim: at least 0.70)\n", curl / ours);
    if (good != Rounds || curlStatus != 0) {
        std::fprintf(stderr, "download_bench: %s\n", good != Rounds ? "a body did not arrive whole" : "curl failed");
        return 1;
    }
    return 0;
}
