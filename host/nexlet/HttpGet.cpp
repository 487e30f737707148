#include "host/nexlet/HttpGet.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <cstring>

#include "host/nexlet/NexletError.h"

namespace nexlet {

namespace {

constexpr size_t kMaxHeadBytes = 16 * 1024;
// How often a stalled name lookup looks at the cancellation.
constexpr int kCancelCheckMs = 50;

struct Url {
    std::string host;
    std::string port = "80";
    std::string target = "/";
};

bool ParseUrl(const std::string& url, Url* out)
{
    static const char kScheme[] = "http://";
    if (url.compare(0, sizeof kScheme - 1, kScheme) != 0)
        return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    std::string rest = url.substr(sizeof kScheme - 1);
    size_t slash = rest.find_first_of("/?");
    std::string authority = rest.substr(0, slash);
    if (slash != std::string::npos)
        out->target = rest[slash] == '/' ? rest.substr(slash) : "/" + rest.substr(slash);
    if (authority.empty() || authority.find('@') != std::string::npos)
        return false;
    size_t colon;
    if (authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        out->host = authority.substr(1, close - 1);
        colon = close + 1 < authority.size() && authority[close + 1] == ':' ? close + 1 : std::string::npos;
    } else {
        colon = authority.find(':');
        out->host = authority.substr(0, colon);
    }
    if (colon != std::string::npos) {
        out->port = authority.substr(colon + 1);
        if (out->port.empty() || out->port.size() > 5 || out->port.find_first_not_of("0123456789") != std::string::npos)
            return false;
    }
    return !out->host.empty();
}

class Deadline {
public:
    explicit Deadline(int timeoutMs) : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}
    int RemainingMs() const
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    }

private:
    std::chrono::steady_clock::time_point end_;
};

class Socket {
public:
    Socket() = default;
    ~Socket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd_ = -1;
};

// Waits until fd is ready for events; NEXLET_OK, or the error that ends the fetch.
int32_t Wait(int fd, short events, int cancelFd, const Deadline& deadline)
{
    for (;;) {
        int left = deadline.RemainingMs();
        if (left == 0)
            return NEXLET_TIMEOUT;
        struct pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        int n = poll(fds, cancelFd >= 0 ? 2 : 1, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return NEXLET_CONNECT_FAILED;
        if (cancelFd >= 0 && fds[1].revents != 0)
            return NEXLET_TIMEOUT;
        if (n > 0)
            return NEXLET_OK;
    }
}

// A name lookup runs on a thread of its own, so that the fetch's time limit and its cancellation
// hold while the resolver stalls; a lookup given up frees its own result.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    struct addrinfo* result = nullptr;
};

int32_t Resolve(const Url& url, int cancelFd, const Deadline& deadline, struct addrinfo** found)
{
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    if (getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, found) == 0)
        return *found != nullptr ? NEXLET_OK : NEXLET_CONNECT_FAILED;

    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host = url.host, port = url.port] {
        struct addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        struct addrinfo* result = nullptr;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &result) != 0)
            result = nullptr;
        std::lock_guard<std::mutex> lock(lookup->mutex);
        if (lookup->abandoned) {
            if (result != nullptr)
                freeaddrinfo(result);
            return;
        }
        lookup->result = result;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lock(lookup->mutex);
    for (;;) {
        int left = deadline.RemainingMs();
        if (lookup->done.wait_for(lock, std::chrono::milliseconds(std::min(left, kCancelCheckMs)),
                                  [&] { return lookup->finished; })) {
            *found = lookup->result;
            return *found != nullptr ? NEXLET_OK : NEXLET_CONNECT_FAILED;
        }
        pollfd cancel = {cancelFd, POLLIN, 0};
        if (left <= kCancelCheckMs || (cancelFd >= 0 && poll(&cancel, 1, 0) > 0)) {
            lookup->abandoned = true;
            return NEXLET_TIMEOUT;
        }
    }
}

int32_t Connect(const Url& url, int cancelFd, const Deadline& deadline, Socket* socket)
{
    struct addrinfo* found = nullptr;
    int32_t resolved = Resolve(url, cancelFd, deadline, &found);
    if (resolved != NEXLET_OK)
        return resolved;
    int32_t result = NEXLET_CONNECT_FAILED;
    for (struct addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
            close(fd);
            continue;
        }
        result = Wait(fd, POLLOUT, cancelFd, deadline);
        int error = 0;
        socklen_t length = sizeof error;
        if (result == NEXLET_OK && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
            socket->fd_ = fd;
            break;
        }
        close(fd);
        if (result == NEXLET_TIMEOUT)
            break;
        result = NEXLET_CONNECT_FAILED;
    }
    freeaddrinfo(found);
    return result;
}

int32_t SendAll(int fd, const std::string& text, int cancelFd, const Deadline& deadline)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return NEXLET_CONNECT_FAILED;
        int32_t waited = Wait(fd, POLLOUT, cancelFd, deadline);
        if (waited != NEXLET_OK)
            return waited;
    }
    return NEXLET_OK;
}

bool StrictSize(const std::string& text, size_t* value)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = static_cast<size_t>(std::stoull(text));
    return true;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

struct Head {
    int status = 0;
    bool hasLength = false;
    size_t length = 0;
    bool chunked = false;
};

bool ParseHead(const std::string& head, Head* out)
{
    size_t lineEnd = head.find("\r\n");
    std::string status = head.substr(0, lineEnd);
    if (status.compare(0, 7, "HTTP/1.") != 0 || status.size() < 12 || status[8] != ' ')
        return false;
    std::string code = status.substr(9, 3);
    if (code.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out->status = std::stoi(code);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos)
            end = head.size();
        std::string line = head.substr(pos, end - pos);
        pos = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = Lower(Trim(line.substr(0, colon)));
        std::string value = Trim(line.substr(colon + 1));
        if (name == "content-length") {
            if (!StrictSize(value, &out->length))
                return false;
            out->hasLength = true;
        } else if (name == "transfer-encoding" && Lower(value).find("chunked") != std::string::npos) {
            out->chunked = true;
        }
    }
    return true;
}

// 1 complete, 0 more bytes needed, -1 malformed, -2 more than maxBody bytes.
int DecodeChunked(const std::string& in, size_t maxBody, std::string* out)
{
    out->clear();
    size_t pos = 0;
    for (;;) {
        size_t lineEnd = in.find("\r\n", pos);
        if (lineEnd == std::string::npos)
            return in.size() - pos > 64 ? -1 : 0;
        std::string sizeText = in.substr(pos, lineEnd - pos);
        size_t semicolon = sizeText.find(';');
        sizeText = Trim(sizeText.substr(0, semicolon));
        if (sizeText.empty() || sizeText.size() > 8 || sizeText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return -1;
        size_t size = static_cast<size_t>(std::stoul(sizeText, nullptr, 16));
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailer lines up to an empty one.
            for (;;) {
                size_t end = in.find("\r\n", pos);
                if (end == std::string::npos)
                    return 0;
                if (end == pos)
                    return 1;
                pos = end + 2;
            }
        }
        if (out->size() + size > maxBody)
            return -2;
        if (in.size() < pos + size + 2)
            return 0;
        if (in.compare(pos + size, 2, "\r\n") != 0)
            return -1;
        out->append(in, pos, size);
        pos += size + 2;
    }
}

}  // namespace

namespace {

int32_t Fetch(const std::string& url, int timeoutMs, size_t maxBody, int cancelFd, std::string* body)
{
    Url parsed;
    if (!ParseUrl(url, &parsed))
        return NEXLET_BAD_URL;
    Deadline deadline(timeoutMs);
    Socket socket;
    int32_t result = Connect(parsed, cancelFd, deadline, &socket);
    if (result != NEXLET_OK)
        return result;
    std::string hostHeader = parsed.host.find(':') != std::string::npos ? "[" + parsed.host + "]" : parsed.host;
    if (parsed.port != "80")
        hostHeader += ":" + parsed.port;
    std::string request = "GET " + parsed.target + " HTTP/1.1\r\nHost: " + hostHeader +
                          "\r\nUser-Agent: Nexlet\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    result = SendAll(socket.fd_, request, cancelFd, deadline);
    if (result != NEXLET_OK)
        return result;

    std::string raw;
    Head head;
    size_t headEnd = std::string::npos;
    char buffer[16384];
    for (;;) {
        result = Wait(socket.fd_, POLLIN, cancelFd, deadline);
        if (result != NEXLET_OK)
            return result;
        ssize_t n = recv(socket.fd_, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n < 0)
            return NEXLET_BAD_RESPONSE;
        bool closed = n == 0;
        raw.append(buffer, static_cast<size_t>(n));
        if (headEnd == std::string::npos) {
            size_t found = raw.find("\r\n\r\n");
            if (found == std::string::npos) {
                if (closed || raw.size() > kMaxHeadBytes)
                    return NEXLET_BAD_RESPONSE;
                continue;
            }
            if (found > kMaxHeadBytes || !ParseHead(raw.substr(0, found), &head))
                return NEXLET_BAD_RESPONSE;
            if (head.status != 200)
                return NEXLET_HTTP_STATUS;
            if (head.hasLength && !head.chunked && head.length > maxBody)
                return NEXLET_TOO_LARGE;
            headEnd = found + 4;
        }
        size_t have = raw.size() - headEnd;
        if (head.chunked) {
            int decoded = DecodeChunked(raw.substr(headEnd), maxBody, body);
            if (decoded == 1)
                return NEXLET_OK;
            if (decoded == -2)
                return NEXLET_TOO_LARGE;
            if (decoded < 0 || closed)
                return NEXLET_BAD_RESPONSE;
        } else if (head.hasLength) {
            if (have >= head.length) {
                body->assign(raw, headEnd, head.length);
                return NEXLET_OK;
            }
            if (closed)
                return NEXLET_BAD_RESPONSE;
        } else {
            if (have > maxBody)
                return NEXLET_TOO_LARGE;
            if (closed) {
                body->assign(raw, headEnd, have);
                return NEXLET_OK;
            }
        }
    }
}

}  // namespace

int32_t HttpGet(const std::string& url, int timeoutMs, size_t maxBody, int cancelFd, std::string* body)
{
    body->clear();
    int32_t result = Fetch(url, timeoutMs, maxBody, cancelFd, body);
    if (result != NEXLET_OK)
        body->clear();
    return result;
}

}  // namespace nexlet
