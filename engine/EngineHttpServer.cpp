#include "EngineHttpServer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/PercentEncoding.h"

namespace engine {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr size_t MaxRequestHead = 16 * 1024;
constexpr size_t BodyBlock = 64 * 1024;
constexpr int ServingThreads = 4;
// The kernel sends its request as soon as it is connected; a connection silent for this long is
// no fetch and only holds a descriptor of the host process.
constexpr auto HeadLimit = std::chrono::seconds(3);
// Out of descriptors (or buffers), accepting again at once would only fail again: wait a little.
constexpr auto AcceptPause = std::chrono::milliseconds(100);
// The engine shares the kernel's descriptor table: it never holds more than a quarter of it,
// and never more than far beyond what seven sessions fetch at once.
constexpr size_t MaxConnectionsCeiling = 256;
constexpr size_t MinConnections = 16;

using Clock = std::chrono::steady_clock;

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

size_t ConnectionCap()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return MaxConnectionsCeiling;
    return std::max(MinConnections, std::min(MaxConnectionsCeiling, static_cast<size_t>(limit.rlim_cur / 4)));
}

// Errors that leave the listener usable but will not clear up at once.
bool IsResourceShortage(const boost::system::error_code& error)
{
    const int value = error.value();
    return error.category() == boost::system::system_category() &&
           (value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM);
}

bool PercentDecode(const std::string& text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size())
                return false;
            int hi = platform::HexDigitValue(text[i + 1]);
            int lo = platform::HexDigitValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            out->push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out->push_back(text[i]);
        }
    }
    return true;
}

std::string QueryValue(const std::string& query, const std::string& key)
{
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        std::string pair = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.compare(0, eq, key) == 0)
            return pair.substr(eq + 1);
        if (amp == std::string::npos)
            break;
        pos = amp + 1;
    }
    return std::string();
}

// A test can make the engine fail in the middle of a segment: a file "<segment>.cutoff" holding a
// byte position makes every answer for that segment stop there, though its Content-Length
// promises the rest (an engine that cannot get the segment's later bytes).
int64_t CutOff(const std::string& file)
{
    std::ifstream in(file + ".cutoff");
    long long position = -1;
    if (!(in >> position) || position < 0)
        return INT64_MAX;
    return position;
}

// A test can make the engine wait on its peers in the middle of a segment: a file "<segment>.pause"
// holding a byte count and a number of milliseconds makes every answer for that segment stop
// after that many body bytes for that long, then go on.
struct PausePlan {
    int64_t afterBytes = INT64_MAX;
    int64_t ms = 0;
};

PausePlan Pause(const std::string& file)
{
    std::ifstream in(file + ".pause");
    long long bytes = -1;
    long long ms = -1;
    if (!(in >> bytes >> ms) || bytes < 0 || ms <= 0)
        return PausePlan();
    return PausePlan{bytes, ms};
}

// Opens the regular file at the path below the cache folder without following any link on the
// way (the folder itself is the engine's own and is taken as it is); -1 for anything else.
int OpenRegularFileBeneath(const std::string& cacheDir, const std::string& relative)
{
    int dir = ::open(cacheDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return -1;
    size_t pos = 0;
    while (pos < relative.size()) {
        size_t slash = relative.find('/', pos);
        const bool last = slash == std::string::npos;
        const std::string name = relative.substr(pos, last ? std::string::npos : slash - pos);
        pos = last ? relative.size() : slash + 1;
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            ::close(dir);
            return -1;
        }
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
        int next = ::openat(dir, name.c_str(), flags);
        ::close(dir);
        if (next < 0)
            return -1;
        dir = next;
        if (last) {
            struct stat info {};
            if (::fstat(dir, &info) != 0 || !S_ISREG(info.st_mode)) {
                ::close(dir);
                return -1;
            }
            // Reads block as for any regular file.
            ::fcntl(dir, F_SETFL, ::fcntl(dir, F_GETFL) & ~O_NONBLOCK);
            return dir;
        }
    }
    ::close(dir);
    return -1;  // the path names the folder itself
}

class Connection;

// The live connections, oldest first, so that a full house can make room. Any serving thread.
class ConnectionTable {
public:
    explicit ConnectionTable(size_t cap) : cap_(cap) {}

    // Whether a new connection may be taken; at the cap the one that has kept the engine waiting
    // longest is closed to make room: for its request head, or for its reader to take its answer.
    // A connection whose request is just on its way has waited least, and one the engine itself
    // holds up not at all. Only when none keeps the engine waiting is the new one refused.
    bool MakeRoom();
    uint64_t Enter(const std::shared_ptr<Connection>& connection)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t id = next_++;
        live_[id] = connection;
        return id;
    }
    void Leave(uint64_t id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        live_.erase(id);
    }

private:
    std::mutex mutex_;
    std::map<uint64_t, std::weak_ptr<Connection>> live_;
    uint64_t next_ = 1;  // 0: a connection never entered
    const size_t cap_;
};

// One answer. Its handlers and its timer run on the strand of its socket, so a close from
// another thread is posted there too.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::string cacheDir, std::shared_ptr<ConnectionTable> table,
               std::chrono::milliseconds unreadLimit)
        : socket_(std::move(socket)), cacheDir_(std::move(cacheDir)), request_(MaxRequestHead),
          timer_(socket_.get_executor()), pauseTimer_(socket_.get_executor()), table_(std::move(table)),
          unreadLimit_(unreadLimit)
    {
    }

    ~Connection()
    {
        if (id_ != 0)
            table_->Leave(id_);
        if (fd_ >= 0)
            ::close(fd_);
    }

    void Run()
    {
        auto self = shared_from_this();
        id_ = table_->Enter(self);
        timer_.expires_after(HeadLimit);
        timer_.async_wait([self](const boost::system::error_code& error) {
            if (!error && !self->headSeen_.load())
                self->CloseNow();
        });
        asio::async_read_until(socket_, request_, "\r\n\r\n",
                               [self](const boost::system::error_code& error, size_t) { self->OnHead(error); });
    }

    bool HeadSeen() const { return headSeen_.load(); }

    // Any thread: how long the connection's reader has left bytes of its answer waiting, at now
    // (steady nanoseconds); 0 while the engine is not waiting on it.
    int64_t StalledNs(int64_t now) const
    {
        const int64_t since = waitingSince_.load();
        return since == 0 ? 0 : std::max<int64_t>(now - since, 1);
    }
    // Any thread: how long the engine has been kept waiting by the peer: for its request head
    // since the connection came, or for its reader.
    int64_t PeerWaitNs(int64_t now) const
    {
        return HeadSeen() ? StalledNs(now) : std::max<int64_t>(now - acceptedNs_, 1);
    }

    // Any thread: ends the connection on its own strand.
    void Evict()
    {
        auto self = shared_from_this();
        asio::post(socket_.get_executor(), [self] { self->CloseNow(); });
    }

private:
    void CloseNow()
    {
        boost::system::error_code ignored;
        done_ = true;
        timer_.cancel();
        pauseTimer_.cancel();
        socket_.close(ignored);
    }

    // An answer whose reader takes nothing for unreadLimit_ is ended: checked once per limit, on
    // the connection's strand, for as long as the answer runs.
    void WatchReader(std::chrono::nanoseconds delay)
    {
        auto self = shared_from_this();
        timer_.expires_after(delay);
        timer_.async_wait([self](const boost::system::error_code& error) {
            if (error || self->done_)
                return;
            const int64_t stalled = self->StalledNs(NowNs());
            const int64_t limit = std::chrono::duration_cast<std::chrono::nanoseconds>(self->unreadLimit_).count();
            if (stalled >= limit)
                self->CloseNow();
            else
                self->WatchReader(std::chrono::nanoseconds(limit - stalled));
        });
    }

    // Writes all of [data, data + size) and then runs next; a write the reader does not take at
    // once counts as its stall until some of it is taken.
    template <typename Next>
    void Write(const char* data, size_t size, Next next)
    {
        auto self = shared_from_this();
        waitingSince_.store(NowNs());
        socket_.async_write_some(asio::buffer(data, size),
                                 [self, data, size, next](const boost::system::error_code& error, size_t written) {
                                     self->waitingSince_.store(0);
                                     if (error) {
                                         self->Finished();
                                         return;
                                     }
                                     if (written < size)
                                         self->Write(data + written, size - written, next);
                                     else
                                         next();
                                 });
    }

    // The answer is over: nothing more is watched, so the connection goes once its last handler
    // has run.
    void Finished()
    {
        done_ = true;
        timer_.cancel();
        pauseTimer_.cancel();
    }

    void OnHead(const boost::system::error_code& error)
    {
        headSeen_.store(true);
        timer_.cancel();
        if (error)
            return;
        std::istream in(&request_);
        std::string method, target, version;
        in >> method >> target >> version;
        int64_t start = 0;
        std::string link = method == "GET" ? EngineHttpServer::ResolveTarget(target, &start) : "";
        if (!link.empty())
            fd_ = OpenRegularFileBeneath(cacheDir_, link);
        if (fd_ < 0) {
            Answer("404 Not Found", 0);
            return;
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            Answer("404 Not Found", 0);
            return;
        }
        const int64_t size = static_cast<int64_t>(info.st_size);
        if (start < 0 || start > size) {
            Answer("416 Range Not Satisfiable", 0);
            return;
        }
        offset_ = start;
        remaining_ = size - start;
        int64_t declared = remaining_;
        remaining_ = std::min(remaining_, std::max<int64_t>(CutOff(cacheDir_ + link) - start, 0));
        pause_ = Pause(cacheDir_ + link);
        Answer("200 OK", declared);
    }

    void Answer(const char* status, int64_t length)
    {
        char head[256];
        std::snprintf(head, sizeof head,
                      "HTTP/1.1 %s\r\nContent-Type: video/x-flv\r\nContent-Length: %lld\r\nConnection: close\r\n\r\n",
                      status, static_cast<long long>(length));
        head_ = head;
        WatchReader(unreadLimit_);
        auto self = shared_from_this();
        Write(head_.data(), head_.size(), [self] { self->SendBody(); });
    }

    void SendBody()
    {
        if (remaining_ <= 0) {
            boost::system::error_code ignored;
            socket_.shutdown(tcp::socket::shutdown_send, ignored);
            Finished();
            return;
        }
        auto self = shared_from_this();
        if (bodySent_ == pause_.afterBytes) {
            // The engine's own wait: its reader is not the one stalling meanwhile.
            pause_.afterBytes = INT64_MAX;
            pauseTimer_.expires_after(std::chrono::milliseconds(pause_.ms));
            pauseTimer_.async_wait([self](const boost::system::error_code& error) {
                if (!error)
                    self->SendBody();
            });
            return;
        }
        int64_t want = std::min(remaining_, static_cast<int64_t>(BodyBlock));
        if (pause_.afterBytes > bodySent_)
            want = std::min(want, pause_.afterBytes - bodySent_);
        const size_t block = static_cast<size_t>(want);
        block_.resize(block);
        ssize_t read = ::pread(fd_, block_.data(), block, static_cast<off_t>(offset_));
        if (read <= 0) {
            Finished();
            return;  // the file shrank: end the connection short, as a failing engine would
        }
        size_t got = static_cast<size_t>(read);
        offset_ += static_cast<int64_t>(got);
        remaining_ -= static_cast<int64_t>(got);
        bodySent_ += static_cast<int64_t>(got);
        Write(block_.data(), got, [self] { self->SendBody(); });
    }

    tcp::socket socket_;
    std::string cacheDir_;
    asio::streambuf request_;
    asio::steady_timer timer_;  // the head limit, then the reader watch
    asio::steady_timer pauseTimer_;
    std::shared_ptr<ConnectionTable> table_;
    const std::chrono::milliseconds unreadLimit_;
    uint64_t id_ = 0;
    std::atomic<bool> headSeen_{false};
    std::atomic<int64_t> waitingSince_{0};
    const int64_t acceptedNs_ = NowNs();
    PausePlan pause_;
    int64_t bodySent_ = 0;
    bool done_ = false;  // strand only
    std::string head_;
    int fd_ = -1;
    int64_t offset_ = 0;
    std::vector<char> block_;
    int64_t remaining_ = 0;
};

bool ConnectionTable::MakeRoom()
{
    // What is locked here is let go only after the table's lock: a connection whose last owner
    // this is leaves the table in its destructor.
    std::vector<std::shared_ptr<Connection>> held;
    std::shared_ptr<Connection> victim;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Entries of connections already gone leave on their own; count only the living.
        size_t living = 0;
        int64_t longest = 0;
        const int64_t now = NowNs();
        for (const auto& entry : live_) {
            std::shared_ptr<Connection> connection = entry.second.lock();
            if (!connection)
                continue;
            ++living;
            const int64_t waited = connection->PeerWaitNs(now);
            if (waited > longest) {
                longest = waited;
                victim = connection;
            }
            held.push_back(std::move(connection));
        }
        if (living < cap_)
            return true;
        if (!victim)
            return false;
        // Out of the table at once, so the next accept does not pick it again.
        for (auto entry = live_.begin(); entry != live_.end(); ++entry) {
            if (entry->second.lock() == victim) {
                live_.erase(entry);
                break;
            }
        }
    }
    victim->Evict();
    return true;
}

}  // namespace

class EngineHttpServer::Impl {
public:
    Impl(std::string cacheDir, std::chrono::milliseconds unreadLimit)
        : cacheDir_(std::move(cacheDir)), unreadLimit_(unreadLimit), work_(asio::make_work_guard(io_)), acceptor_(asio::make_strand(io_)),
          pause_(acceptor_.get_executor())
    {
    }

    bool Start(uint16_t* port)
    {
        boost::system::error_code error;
        tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
        acceptor_.open(endpoint.protocol(), error);
        if (!error)
            acceptor_.bind(endpoint, error);
        if (!error)
            acceptor_.listen(asio::socket_base::max_listen_connections, error);
        if (error)
            return false;
        *port = acceptor_.local_endpoint().port();
        table_ = std::make_shared<ConnectionTable>(ConnectionCap());
        Accept();
        for (int i = 0; i < ServingThreads; ++i)
            threads_.emplace_back([this] {
                // Named, so that measurements of the host process can tell the engine's share.
                pthread_setname_np(pthread_self(), EngineThreadName);
                io_.run();
            });
        return true;
    }

    void Stop()
    {
        asio::post(acceptor_.get_executor(), [this] {
            boost::system::error_code ignored;
            acceptor_.close(ignored);
            pause_.cancel();
        });
        work_.reset();
        io_.stop();
        for (auto& thread : threads_)
            thread.join();
        threads_.clear();
    }

private:
    // The accept loop ends only with the listener: a failed accept is retried, after a pause when
    // the process is out of descriptors. It runs on the acceptor's strand, as does Stop's close.
    void Accept()
    {
        acceptor_.async_accept(asio::make_strand(io_), [this](const boost::system::error_code& error,
                                                              tcp::socket socket) {
            if (error == asio::error::operation_aborted || !acceptor_.is_open())
                return;
            if (IsResourceShortage(error)) {
                pause_.expires_after(AcceptPause);
                pause_.async_wait([this](const boost::system::error_code& waited) {
                    if (waited != asio::error::operation_aborted && acceptor_.is_open())
                        Accept();
                });
                return;
            }
            if (!error && table_->MakeRoom())
                std::make_shared<Connection>(std::move(socket), cacheDir_, table_, unreadLimit_)->Run();
            Accept();
        });
    }

    std::string cacheDir_;
    const std::chrono::milliseconds unreadLimit_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    tcp::acceptor acceptor_;
    asio::steady_timer pause_;
    std::shared_ptr<ConnectionTable> table_;
    std::vector<std::thread> threads_;
};

EngineHttpServer::EngineHttpServer(const std::string& cacheDirNative, std::chrono::milliseconds unreadLimit)
    : impl_(new Impl(cacheDirNative, unreadLimit))
{
}

EngineHttpServer::~EngineHttpServer() { Stop(); }

bool EngineHttpServer::Start() { return impl_->Start(&port_); }

void EngineHttpServer::Stop()
{
    if (impl_)
        impl_->Stop();
}

std::string EngineHttpServer::ResolveTarget(const std::string& target, int64_t* start)
{
    const std::string prefix = "/videos/";
    if (target.compare(0, prefix.size(), prefix) != 0)
        return std::string();
    size_t question = target.find('?');
    std::string rawLink = target.substr(prefix.size() - 1, question == std::string::npos ? std::string::npos
                                                                                          : question - prefix.size() + 1);
    std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);
    std::string link;
    if (!PercentDecode(rawLink, &link))
        return std::string();
    // Keep the link inside the cache folder.
    std::string segment;
    for (size_t i = 0; i <= link.size(); ++i) {
        if (i == link.size() || link[i] == '/' || link[i] == '\\') {
            if (segment == "..")
                return std::string();
            segment.clear();
        } else if (link[i] == '\0' || link[i] == ':') {
            return std::string();
        } else {
            segment.push_back(link[i]);
        }
    }
    std::string startText = QueryValue(query, "start");
    *start = 0;
    if (!startText.empty()) {
        char* end = nullptr;
        long long value = std::strtoll(startText.c_str(), &end, 10);
        if (end == startText.c_str() || *end != '\0')
            return std::string();
        *start = value;
    }
    for (char& c : link) {
        if (c == '\\')
            c = '/';
    }
    return link;
}

}  // namespace engine
