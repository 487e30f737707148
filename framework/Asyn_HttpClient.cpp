#include "Asyn_HttpClient.h"

#include <algorithm>
#include <cstring>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/make_shared.hpp>

#include "ClientHandler.h"
#include "FrameworkError.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "Log.h"

namespace framework {

namespace {

constexpr std::size_t ReadPieceBytes = 64 * 1024;

Logger* FwLog() { return GetLogger("fw"); }

}  // namespace

Asyn_HttpClient::Asyn_HttpClient(boost::asio::io_service& service, boost::weak_ptr<ClientHandler> handler,
                                 const HttpTimeouts& timeouts)
    : service_(service), socket_(service), resolver_(service), timer_(service), armed_(0), timedOut_(false),
      nextEndpoint_(0), port_(0), scratch_(ReadPieceBytes), contentLength_(0), received_(0), offset_(0),
      chunked_(false), inChunkLoop_(false), chunkAgain_(false), handler_(handler), stopped_(false),
      timeouts_(timeouts)
{
}

void Asyn_HttpClient::Arm(int milliseconds)
{
    unsigned generation = ++armed_;
    timedOut_ = false;
    timer_.expires_after(std::chrono::milliseconds(milliseconds));
    boost::shared_ptr<Asyn_HttpClient> self = shared_from_this();
    timer_.async_wait([self, generation](const boost::system::error_code& error) {
        if (error || self->stopped_ || generation != self->armed_)
            return;
        self->timedOut_ = true;
        boost::system::error_code ignored;
        self->resolver_.cancel();
        self->socket_.close(ignored);
    });
}

boost::system::error_code Asyn_HttpClient::Disarm(const boost::system::error_code& error)
{
    ++armed_;
    timer_.cancel();
    if (timedOut_) {
        timedOut_ = false;
        return error::timed_out;
    }
    return error;
}

bool Asyn_HttpClient::SetRequest(boost::shared_ptr<HttpRequest> request)
{
    if (!request)
        return false;
    request_ = request;
    ConnectTarget(*request, host_, port_);
    return true;
}

void Asyn_HttpClient::Start()
{
    if (stopped_)
        return;
    boost::shared_ptr<Asyn_HttpClient> self = shared_from_this();
    if (port_ < 1 || port_ > 65535) {
        boost::asio::post(service_, [self] {
            boost::system::error_code error = error::bad_port;
            if (auto handler = self->stopped_ ? nullptr : self->Handler())
                handler->OnResolve(error);
        });
        return;
    }
    boost::system::error_code notNumeric;
    boost::asio::ip::address address = boost::asio::ip::make_address(host_, notNumeric);
    if (!notNumeric) {
        // A numeric host is connected to at once, without a resolve.
        endpoints_.assign(1, boost::asio::ip::tcp::endpoint(address, static_cast<unsigned short>(port_)));
        nextEndpoint_ = 0;
        ConnectNext();
        return;
    }
    Arm(timeouts_.connectMs);
    resolver_.async_resolve(host_, std::to_string(port_),
                            [self](const boost::system::error_code& error,
                                   const boost::asio::ip::tcp::resolver::results_type& results) {
                                self->HandleResolve(error, results);
                            });
}

void Asyn_HttpClient::HandleResolve(const boost::system::error_code& result,
                                    const boost::asio::ip::tcp::resolver::results_type& results)
{
    if (stopped_)
        return;
    boost::system::error_code error = Disarm(result);
    if (!error && results.empty())
        error = boost::asio::error::host_not_found;
    if (error) {
        Log(FwLog(), LOG_WARN, "%s(%d) Resolve Error\n", "framework::Asyn_HttpClient::HandleResolve", __LINE__);
        if (auto handler = Handler())
            handler->OnResolve(error);
        return;
    }
    endpoints_.clear();
    for (const auto& entry : results)
        endpoints_.push_back(entry.endpoint());
    nextEndpoint_ = 0;
    ConnectNext();
    if (auto handler = Handler())
        handler->OnResolve(error);
}

void Asyn_HttpClient::ConnectNext()
{
    boost::system::error_code ignored;
    socket_.close(ignored);
    remoteEndpoint_ = endpoints_[nextEndpoint_++];
    Arm(timeouts_.connectMs);
    boost::shared_ptr<Asyn_HttpClient> self = shared_from_this();
    socket_.async_connect(remoteEndpoint_,
                          [self](const boost::system::error_code& error) { self->HandleConnect(error); });
}

void Asyn_HttpClient::HandleConnect(const boost::system::error_code& result)
{
    if (stopped_)
        return;
    boost::system::error_code error = Disarm(result);
    if (error && nextEndpoint_ < endpoints_.size()) {
        ConnectNext();  // no callback for a failed attempt while others remain
        return;
    }
    if (auto handler = Handler())
        handler->OnConnect(error);
}

void Asyn_HttpClient::SendRequest(boost::shared_ptr<HttpRequest> request)
{
    if (stopped_)
        return;
    if (request)
        SetRequest(request);
    boost::shared_ptr<Asyn_HttpClient> self = shared_from_this();
    if (!request_) {
        boost::asio::post(service_, [self] { self->HandleWrite(error::bad_url, 0); });
        return;
    }
    request_->wireText = request_->ToString();
    // One time limit covers the write and the whole response head.
    Arm(timeouts_.headMs);
    boost::asio::async_write(socket_, boost::asio::buffer(request_->wireText),
                             [self](const boost::system::error_code& error, std::size_t bytes) {
                                 self->HandleWrite(error, bytes);
                             });
}

void Asyn_HttpClient::SendRequest() { SendRequest(boost::shared_ptr<HttpRequest>()); }

void Asyn_HttpClient::HandleWrite(const boost::system::error_code& result, std::size_t)
{
    if (stopped_)
        return;
    boost::system::error_code error = timedOut_ || result ? Disarm(result) : result;
    if (!error)
        ReadHeader();
    if (auto handler = Handler())
        handler->OnWrite(error);
}

void Asyn_HttpClient::ReadHeader()
{
    boost::shared_ptr<Asyn_HttpClient> self = shared_from_this();
    socket_.async_read_some(boost::asio::buffer(scratch_),
                            [self](const boost::system::error_code& error, std::size_t bytes) {
                                self->HandleReadHeader(error, bytes);
                            });
}

void Asyn_HttpClient::HandleReadHeader(const boost::system::error_code& result, std::size_t bytes)
{
    if (stopped_)
        return;
    readBuffer_.append(scratch_.data(), bytes);
    std::size_t end = readBuffer_.find("\r\n\r\n");
    bool headMissing = end == std::string::npos && readBuffer_.size() <= static_cast<std::size_t>(MaxHeadBytes);
    if (!result && !timedOut_ && headMissing) {
        ReadHeader();
        return;
    }
    boost::system::error_code error = Disarm(result);
    if (!error && (end == std::string::npos || end + 4 > static_cast<std::size_t>(MaxHeadBytes)))
        error = error::head_too_large;
    FinishHeader(error, end);
}

void Asyn_HttpClient::FinishHeader(boost::system::error_code error, std::size_t headEnd)
{
    boost::shared_ptr<HttpResponse> response;
    if (!error) {
        response_ = boost::make_shared<HttpResponse>(IOBuffer(readBuffer_.data(), headEnd + 4));
        readBuffer_.erase(0, headEnd + 4);
        response = response_;
        BodyFraming framing;
        if (!response->IsParsed()) {
            response.reset();
        } else if ((error = GetBodyFraming(*response, &framing))) {
            response.reset();
        } else {
            contentLength_ = framing.contentLength;
            chunked_ = framing.chunked;
            if (chunked_)
                Log(FwLog(), LOG_INFO, "%s(%d) Is Chunk\n", "framework::Asyn_HttpClient::HandleReadHeader", __LINE__);
            received_ = 0;
            offset_ = framing.offset;
            body_.Reset(framing.transferChunked);
        }
    }
    if (auto handler = Handler())
        handler->OnReadHeader(error, response);
}

void Asyn_HttpClient::ReadContent(uint32_t size)
{
    if (stopped_)
        return;
    if (received_ >= contentLength_) {
        if (auto handler = Handler())
            handler->OnDown();
        return;
    }
    int64_t want = ContentPiece(size, received_, contentLength_);
    IOBuffer body = IOBuffer::Allocate(static_cast<int>(want));
    std::size_t have = std::min<std::size_t>(readBuffer_.size(), static_cast<std::size_t>(want));
    if (have > 0)
        std::memcpy(body.bytes(), readBuffer_.data(), have);
    readBuffer_.erase(0, have);
    int64_t offset0 = offset_;
    if (have == static_cast<std::size_t>(want)) {
        received_ += want;
        offset_ += want;
        boost::system::error_code success;
        if (auto handler = Handler())
            handler->OnReadContent(success, body, offset0);
        return;
    }
    ReadContentBody(body, have, offset0);
}

void Asyn_HttpClient::ReadContentBody(IOBuffer body, std::size_t have, int64_t offset0)
{
    // The body goes straight from the socket into its block; each read has the body time limit.
    Arm(timeouts_.bodyMs);
    boost::shared_ptr<Asyn_HttpClient> self = shared_from_this();
    socket_.async_read_some(boost::asio::buffer(body.bytes() + have, static_cast<std::size_t>(body.size()) - have),
                            [self, body, have, offset0](const boost::system::error_code& error, std::size_t bytes) {
                                self->HandleReadContent(error, bytes, body, have, offset0);
                            });
}

void Asyn_HttpClient::HandleReadContent(const boost::system::error_code& result, std::size_t bytes, IOBuffer body,
                                        std::size_t have, int64_t offset0)
{
    if (stopped_)
        return;
    boost::system::error_code error = Disarm(result);
    have += bytes;
    std::size_t want = static_cast<std::size_t>(body.size());
    if (!error && have < want) {
        ReadContentBody(body, have, offset0);
        return;
    }
    // The counters advance by what came: all of it, or the part before the end of the stream.
    if (have == want || error == boost::asio::error::eof) {
        received_ += static_cast<int64_t>(have);
        offset_ += static_cast<int64_t>(have);
    }
    if (auto handler = Handler())
        ReportContent(*handler, error, body, have, chunked_, offset0);
}

void Asyn_HttpClient::ReadChunk()
{
    if (stopped_ || contentLength_ > 0)
        return;
    if (inChunkLoop_) {
        chunkAgain_ = true;
        return;
    }
    ReadChunkStep();
}

// Hands out pieces from the buffered bytes in a loop while the handler keeps asking; starts a
// read when the buffer runs dry.
void Asyn_HttpClient::ReadChunkStep()
{
    boost::shared_ptr<Asyn_HttpClient> self = shared_from_this();
    inChunkLoop_ = true;
    do {
        chunkAgain_ = false;
        boost::system::error_code error;
        int64_t at = body_.Position();
        std::string piece;
        UnsizedBody::Status status = body_.Next(readBuffer_, piece, error);
        if (status == UnsizedBody::NeedMore) {
            inChunkLoop_ = false;
            Arm(timeouts_.bodyMs);
            socket_.async_read_some(boost::asio::buffer(scratch_),
                                    [self](const boost::system::error_code& error, std::size_t bytes) {
                                        self->HandleReadChunk(error, bytes);
                                    });
            return;
        }
        IOBuffer bytes = status == UnsizedBody::Piece ? IOBuffer(piece.data(), piece.size()) : IOBuffer();
        if (auto handler = Handler())
            handler->OnReadChunk(error, bytes, status == UnsizedBody::Piece ? at : body_.Position());
    } while (chunkAgain_ && !stopped_);
    inChunkLoop_ = false;
}

void Asyn_HttpClient::HandleReadChunk(const boost::system::error_code& result, std::size_t bytes)
{
    if (stopped_)
        return;
    boost::system::error_code error = Disarm(result);
    readBuffer_.append(scratch_.data(), bytes);
    if (!error) {
        ReadChunkStep();
        return;
    }
    UnsizedBody::Status status = error == boost::asio::error::eof ? body_.AtEnd(error) : UnsizedBody::Failed;
    if (status == UnsizedBody::Failed)
        Log(FwLog(), LOG_DEBUG, "%s(%d) Error %s\n", "framework::Asyn_HttpClient::HandleReadChunkBody", __LINE__,
            error.message().c_str());
    IOBuffer empty;
    if (auto handler = Handler())
        handler->OnReadChunk(error, empty, body_.Position());
}

void Asyn_HttpClient::Stop()
{
    boost::system::error_code ignored;
    stopped_ = true;
    resolver_.cancel();
    socket_.close(ignored);
    timer_.cancel();
}

}  // namespace framework
