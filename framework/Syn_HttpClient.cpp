#include "Syn_HttpClient.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/make_shared.hpp>

#include "ClientHandler.h"
#include "FrameworkError.h"
#include "HostLookup.h"
#include "HttpRequest.h"
#include "HttpResponse.h"

namespace framework {

namespace {

constexpr std::size_t ReadPieceBytes = 64 * 1024;

}  // namespace

Syn_HttpClient::Syn_HttpClient(boost::asio::io_service&, boost::weak_ptr<ClientHandler> handler,
                               const HttpTimeouts& timeouts)
    : socket_(io_), resolver_(io_), port_(0), scratch_(ReadPieceBytes), contentLength_(0), received_(0),
      offset_(0), chunked_(false), inChunkLoop_(false), chunkAgain_(false), handler_(handler), stopped_(false),
      timeouts_(timeouts)
{
}

Syn_HttpClient::Deadline Syn_HttpClient::After(int milliseconds) const
{
    Deadline step = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    if (timeouts_.deadline != Deadline() && timeouts_.deadline < step)
        return timeouts_.deadline;
    return step;
}

bool Syn_HttpClient::Cancelled() const { return timeouts_.cancel && timeouts_.cancel->load(); }

boost::shared_ptr<ClientHandler> Syn_HttpClient::Handler() { return handler_.lock(); }

// Runs one asynchronous operation on the private context until it completes, the deadline
// passes (timed_out) or the owner's cancel flag is set (operation_aborted); a late operation is
// cancelled. With a cancel flag the wait is cut into slices so that the flag is seen soon.
template <typename Begin>
boost::system::error_code Syn_HttpClient::RunStep(Deadline deadline, Begin begin)
{
    if (Cancelled())
        return boost::asio::error::operation_aborted;
    bool done = false;
    boost::system::error_code result;
    begin([&done, &result](const boost::system::error_code& error) {
        done = true;
        result = error;
    });
    io_.restart();
    bool cancelled = false;
    while (!done) {
        Deadline until = deadline;
        if (timeouts_.cancel) {
            Deadline slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(CancelPollMs);
            until = std::min(until, slice);
        }
        if (io_.run_one_until(until) == 0) {
            if (io_.stopped() || std::chrono::steady_clock::now() >= deadline)
                break;
        }
        if (!done && Cancelled()) {
            cancelled = true;
            break;
        }
    }
    if (done)
        return result;
    boost::system::error_code ignored;
    resolver_.cancel();
    socket_.close(ignored);
    io_.restart();
    while (!done && io_.run_one() > 0) {
    }
    return cancelled ? boost::system::error_code(boost::asio::error::operation_aborted) : error::timed_out;
}

// The lookup runs on a thread of its own; at the deadline it is abandoned and the step fails at
// once, however long the system's lookup goes on.
boost::system::error_code Syn_HttpClient::Resolve(Deadline deadline, HostLookup::Endpoints& endpoints)
{
    struct Result {
        std::mutex mutex;
        std::condition_variable ready;
        bool done = false;
        boost::system::error_code error;
        HostLookup::Endpoints endpoints;
    };
    auto result = std::make_shared<Result>();
    boost::shared_ptr<HostLookup> lookup = HostLookup::Start(
        host_, port_, [result](const boost::system::error_code& error, const HostLookup::Endpoints& found) {
            std::lock_guard<std::mutex> lock(result->mutex);
            result->done = true;
            result->error = error;
            result->endpoints = found;
            result->ready.notify_all();
        });
    std::unique_lock<std::mutex> lock(result->mutex);
    // With a cancel flag the wait is cut into slices, as in RunStep.
    bool cancelled = Cancelled();
    while (!cancelled && !result->done && std::chrono::steady_clock::now() < deadline) {
        Deadline until = deadline;
        if (timeouts_.cancel)
            until = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(CancelPollMs));
        result->ready.wait_until(lock, until, [&result] { return result->done; });
        cancelled = !result->done && Cancelled();
    }
    if (!result->done) {
        lock.unlock();
        lookup->Abandon();
        return cancelled ? boost::system::error_code(boost::asio::error::operation_aborted) : error::timed_out;
    }
    endpoints = result->endpoints;
    return result->error;
}

boost::system::error_code Syn_HttpClient::ReadMore(Deadline deadline)
{
    std::size_t got = 0;
    boost::system::error_code result = RunStep(deadline, [this, &got](auto finish) {
        socket_.async_read_some(boost::asio::buffer(scratch_),
                                [&got, finish](const boost::system::error_code& error, std::size_t count) {
                                    got = count;
                                    finish(error);
                                });
    });
    readBuffer_.append(scratch_.data(), got);
    return result;
}

IOBuffer Syn_HttpClient::TakeBuffered(std::size_t count)
{
    IOBuffer bytes(readBuffer_.data(), count);
    readBuffer_.erase(0, count);
    return bytes;
}

bool Syn_HttpClient::SetRequest(boost::shared_ptr<HttpRequest> request)
{
    if (!request)
        return false;
    request_ = request;
    ConnectTarget(*request, host_, port_);
    return true;
}

void Syn_HttpClient::Start()
{
    if (stopped_)
        return;
    boost::shared_ptr<Syn_HttpClient> self = shared_from_this();
    try {
        Connect();
    } catch (const std::exception& e) {
        std::printf("Exception: %s\n", e.what());
    } catch (...) {
        std::printf("Exception: ...\n");
    }
}

void Syn_HttpClient::Connect()
{
    boost::system::error_code error;
    if (port_ < 1 || port_ > 65535) {
        error = error::bad_port;
        if (auto handler = Handler())
            handler->OnResolve(error);
        return;
    }
    HostLookup::Endpoints endpoints;
    error = Resolve(After(timeouts_.connectMs), endpoints);
    if (stopped_)
        return;
    if (!error) {
        error = boost::asio::error::host_not_found;
        for (const auto& entry : endpoints) {
            if (!error)
                break;
            boost::system::error_code ignored;
            socket_.close(ignored);
            remoteEndpoint_ = entry;
            error = RunStep(After(timeouts_.connectMs), [this](auto finish) {
                socket_.async_connect(remoteEndpoint_, finish);
            });
            if (stopped_)
                return;
        }
    }
    auto handler = Handler();
    if (!handler)
        return;
    if (error)
        handler->OnResolve(error);
    else
        handler->OnConnect(error);
}

void Syn_HttpClient::SendRequest(boost::shared_ptr<HttpRequest> request)
{
    if (stopped_)
        return;
    boost::shared_ptr<Syn_HttpClient> self = shared_from_this();
    if (request)
        SetRequest(request);
    Exchange();
}

void Syn_HttpClient::SendRequest() { SendRequest(boost::shared_ptr<HttpRequest>()); }

void Syn_HttpClient::Exchange()
{
    boost::system::error_code error;
    if (!request_) {
        error = error::bad_url;
        if (auto handler = Handler())
            handler->OnWrite(error);
        return;
    }
    request_->wireText = request_->ToString();
    Deadline deadline = After(timeouts_.headMs);
    error = RunStep(deadline, [this](auto finish) {
        boost::asio::async_write(socket_, boost::asio::buffer(request_->wireText),
                                 [finish](const boost::system::error_code& error, std::size_t) { finish(error); });
    });
    if (stopped_)
        return;
    if (auto handler = Handler())
        handler->OnWrite(error);
    if (error || stopped_)
        return;

    // The whole head must come within one time limit and one size limit.
    std::size_t end;
    while ((end = readBuffer_.find("\r\n\r\n")) == std::string::npos) {
        if (readBuffer_.size() > static_cast<std::size_t>(MaxHeadBytes)) {
            error = error::head_too_large;
            break;
        }
        error = ReadMore(deadline);
        if (stopped_)
            return;
        if (error)
            break;
    }
    if (!error && end + 4 > static_cast<std::size_t>(MaxHeadBytes))
        error = error::head_too_large;
    if (error) {
        if (auto handler = Handler())
            handler->OnReadHeader(error, boost::shared_ptr<HttpResponse>());
        return;
    }
    response_ = boost::make_shared<HttpResponse>(TakeBuffered(end + 4));
    boost::shared_ptr<HttpResponse> response = response_;
    BodyFraming framing;
    if (!response->IsParsed()) {
        response.reset();
    } else if ((error = GetBodyFraming(*response, &framing))) {
        response.reset();
    } else {
        contentLength_ = framing.contentLength;
        chunked_ = framing.chunked;
        received_ = 0;
        offset_ = framing.offset;
        body_.Reset(framing.transferChunked);
    }
    if (auto handler = Handler())
        handler->OnReadHeader(error, response);
}

void Syn_HttpClient::ReadContent(uint32_t size)
{
    if (stopped_)
        return;
    boost::shared_ptr<Syn_HttpClient> self = shared_from_this();
    boost::shared_ptr<ClientHandler> handler;
    if (received_ >= contentLength_) {
        if ((handler = Handler()))
            handler->OnDown();
        return;
    }
    int64_t want = ContentPiece(size, received_, contentLength_);
    // The body goes straight from the socket into its block: no copy beyond the buffered bytes.
    IOBuffer bytes = IOBuffer::Allocate(static_cast<int>(want));
    std::size_t have = std::min<std::size_t>(readBuffer_.size(), static_cast<std::size_t>(want));
    if (have > 0)
        std::memcpy(bytes.bytes(), readBuffer_.data(), have);
    readBuffer_.erase(0, have);
    boost::system::error_code error;
    while (have < static_cast<std::size_t>(want)) {
        std::size_t got = 0;
        char* into = bytes.bytes() + have;
        std::size_t room = static_cast<std::size_t>(want) - have;
        error = RunStep(After(timeouts_.bodyMs), [this, into, room, &got](auto finish) {
            socket_.async_read_some(boost::asio::buffer(into, room),
                                    [&got, finish](const boost::system::error_code& error, std::size_t count) {
                                        got = count;
                                        finish(error);
                                    });
        });
        have += got;
        if (stopped_)
            return;
        if (error)
            break;
    }
    int64_t at = offset_;
    received_ += want;
    offset_ += want;
    if ((handler = Handler()))
        ReportContent(*handler, error, bytes, have, chunked_, at);
}

void Syn_HttpClient::ReadChunk()
{
    if (stopped_)
        return;
    if (inChunkLoop_) {
        chunkAgain_ = true;
        return;
    }
    boost::shared_ptr<Syn_HttpClient> self = shared_from_this();
    struct LoopFlag {
        bool& flag;
        explicit LoopFlag(bool& f) : flag(f) { flag = true; }
        ~LoopFlag() { flag = false; }
    } loop(inChunkLoop_);
    do {
        chunkAgain_ = false;
        ReadOneChunk();
    } while (chunkAgain_ && !stopped_);
}

void Syn_HttpClient::ReadOneChunk()
{
    boost::system::error_code error;
    while (true) {
        int64_t at = body_.Position();
        std::string piece;
        UnsizedBody::Status status = body_.Next(readBuffer_, piece, error);
        if (status == UnsizedBody::NeedMore) {
            error = ReadMore(After(timeouts_.bodyMs));
            if (stopped_)
                return;
            if (error == boost::asio::error::eof)
                status = body_.AtEnd(error);
            else if (!error)
                continue;
        }
        // An empty piece with success ends the body; with an error it fails it.
        IOBuffer bytes = status == UnsizedBody::Piece ? IOBuffer(piece.data(), piece.size()) : IOBuffer();
        if (auto handler = Handler())
            handler->OnReadChunk(error, bytes, status == UnsizedBody::Piece ? at : body_.Position());
        return;
    }
}

void Syn_HttpClient::Stop()
{
    boost::system::error_code ignored;
    resolver_.cancel();
    socket_.close(ignored);
    stopped_ = true;
}

}  // namespace framework
