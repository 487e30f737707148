#include "Asyn_HttpClient.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/make_shared.hpp>

#include "ChunkDecoder.h"
#include "ClientHandler.h"
#include "FrameworkError.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "Log.h"

namespace framework {

namespace {

constexpr std::size_t ReadPieceBytes = 64 * 1024;

// The line numbers these log lines have always carried; readers of the log tell the lines apart
// by them, so they stay fixed whatever the source looks like.
constexpr int LineConnectError = 131;
constexpr int LineResolveError = 142;
constexpr int LineIsChunk = 276;
constexpr int LineSizeLineError = 456;
constexpr int LineChunkSize = 464;
constexpr int LineSizeAtEnd = 478;
constexpr int LineSizeReadError = 486;
constexpr int LineNeedRead = 502;
constexpr int LineBodyRead = 521;
constexpr int LineEndOfFile = 538;
constexpr int LineBodyReadError = 549;

const char* const HandleResolveName = "framework::Asyn_HttpClient::HandleResolve";
const char* const HandleReadHeaderName = "framework::Asyn_HttpClient::HandleReadHeader";
const char* const HandleReadChunkSizeName = "framework::Asyn_HttpClient::HandleReadChunkSize";
const char* const ReadChunkBodyName = "framework::Asyn_HttpClient::ReadChunkBody";
const char* const HandleReadChunkBodyName = "framework::Asyn_HttpClient::HandleReadChunkBody";

Logger* FwLog() { return GetLogger("fw"); }

unsigned Unsigned32(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(value); }

}  // namespace

Asyn_HttpClient::Asyn_HttpClient(boost::asio::io_service& service, boost::weak_ptr<ClientHandler> handler,
                                 const HttpTimeouts& timeouts)
    : strand_(boost::asio::make_strand(service)), socket_(service), resolver_(service),
      timer_(service), armed_(0), timedOut_(false), nextEndpoint_(0), port_(0), scratch_(ReadPieceBytes),
      contentLength_(0), received_(0), offset_(0), chunked_(false), inChunkLoop_(false), chunkAgain_(false),
      handlerThrew_(false), handler_(handler), stopped_(false), timeouts_(timeouts)
{
}

Asyn_HttpClient::~Asyn_HttpClient()
{
    if (lookup_)
        lookup_->Abandon();
}

template <typename Completion>
auto Asyn_HttpClient::OnStrand(Completion completion)
{
    return boost::asio::bind_executor(strand_, std::move(completion));
}

template <typename Call>
void Asyn_HttpClient::Notify(Call call)
{
    boost::shared_ptr<ClientHandler> handler = Handler();
    if (!handler)
        return;
    try {
        call(*handler);
    } catch (...) {
        handlerThrew_ = true;
        throw;
    }
}

template <typename Work>
void Asyn_HttpClient::Complete(Step step, Work work)
{
    try {
        work();
    } catch (const std::exception& e) {
        FailStep(step, e.what());
    } catch (...) {
        FailStep(step, "unknown exception");
    }
}

void Asyn_HttpClient::FailStep(Step step, const char* what)
{
    const bool byHandler = handlerThrew_;
    const bool wasStopped = stopped_;
    handlerThrew_ = false;
    inChunkLoop_ = false;
    Log(FwLog(), LOG_ERROR, "%s(%d) %s threw: %s\n", "framework::Asyn_HttpClient::Complete", __LINE__,
        byHandler ? "the handler" : "the client", what);
    Stop();
    // A handler that threw has its own failure to deal with; it hears nothing more.
    if (byHandler || wasStopped)
        return;
    boost::system::error_code error = error::step_exception;
    IOBuffer empty;
    try {
        boost::shared_ptr<ClientHandler> handler = Handler();
        if (!handler)
            return;
        switch (step) {
        case Step::Resolve: handler->OnResolve(error); break;
        case Step::Connect: handler->OnConnect(error); break;
        case Step::Write: handler->OnWrite(error); break;
        case Step::Head: handler->OnReadHeader(error, boost::shared_ptr<HttpResponse>()); break;
        case Step::Content: handler->OnReadContent(error, empty, offset_); break;
        case Step::Chunk: handler->OnReadChunk(error, empty, body_.Position()); break;
        }
    } catch (...) {
        Log(FwLog(), LOG_ERROR, "%s(%d) the handler threw on hearing of the failure\n",
            "framework::Asyn_HttpClient::FailStep", __LINE__);
    }
}

void Asyn_HttpClient::Arm(int milliseconds)
{
    unsigned generation = ++armed_;
    timedOut_ = false;
    timer_.expires_after(std::chrono::milliseconds(milliseconds));
    boost::shared_ptr<Asyn_HttpClient> self = shared_from_this();
    timer_.async_wait(OnStrand([self, generation](const boost::system::error_code& error) {
        if (!error)
            self->OnTimeout(generation);
    }));
}

void Asyn_HttpClient::OnTimeout(unsigned generation)
{
    if (stopped_ || generation != armed_)
        return;
    if (lookup_) {
        // The system's lookup cannot be cut short: it is left to end by itself, and the step
        // fails now.
        lookup_->Abandon();
        lookup_.reset();
        ++armed_;
        Complete(Step::Resolve, [this] {
            boost::system::error_code error = error::timed_out;
            Log(FwLog(), LOG_WARN, "%s(%d) Resolve Error\n", HandleResolveName, LineResolveError);
            Notify([&error](ClientHandler& handler) { handler.OnResolve(error); });
        });
        return;
    }
    timedOut_ = true;
    boost::system::error_code ignored;
    resolver_.cancel();
    socket_.close(ignored);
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
    // Everything from here on runs on the strand, the lookup's result included.
    boost::asio::dispatch(strand_, [self] {
        self->Complete(Step::Resolve, [&self] {
            if (self->stopped_)
                return;
            if (self->port_ < 1 || self->port_ > 65535) {
                boost::system::error_code error = error::bad_port;
                self->Notify([&error](ClientHandler& handler) { handler.OnResolve(error); });
                return;
            }
            boost::system::error_code notNumeric;
            boost::asio::ip::address address = boost::asio::ip::make_address(self->host_, notNumeric);
            if (!notNumeric) {
                // A numeric host is connected to at once, without a lookup and without OnResolve.
                self->endpoints_.assign(
                    1, boost::asio::ip::tcp::endpoint(address, static_cast<unsigned short>(self->port_)));
                self->nextEndpoint_ = 0;
                boost::system::error_code error = self->ConnectNext();
                if (error)
                    self->Notify([&error](ClientHandler& handler) { handler.OnConnect(error); });
                return;
            }
            self->Arm(self->timeouts_.connectMs);
            boost::weak_ptr<Asyn_HttpClient> weak = self;
            auto strand = self->strand_;
            self->lookup_ = HostLookup::Start(
                self->host_, self->port_,
                [weak, strand](const boost::system::error_code& error, const HostLookup::Endpoints& found) {
                    boost::asio::post(strand, [weak, error, found] {
                        if (boost::shared_ptr<Asyn_HttpClient> client = weak.lock())
                            client->Complete(Step::Resolve, [&] { client->HandleResolve(error, found); });
                    });
                });
        });
    });
}

void Asyn_HttpClient::HandleResolve(const boost::system::error_code& result, const HostLookup::Endpoints& found)
{
    // Stopped, or abandoned at the time limit (the failure is already reported).
    if (stopped_ || !lookup_)
        return;
    // Abandon waits until the lookup's thread has let go of the completion: it holds the strand,
    // which must not be released after the io_context is gone.
    lookup_->Abandon();
    lookup_.reset();
    boost::system::error_code error = Disarm(result);
    if (!error && found.empty())
        error = boost::asio::error::host_not_found;
    if (error) {
        Log(FwLog(), LOG_WARN, "%s(%d) Resolve Error\n", HandleResolveName, LineResolveError);
        Notify([&error](ClientHandler& handler) { handler.OnResolve(error); });
        return;
    }
    endpoints_ = found;
    nextEndpoint_ = 0;
    error = ConnectNext();
    Notify([&error](ClientHandler& handler) { handler.OnResolve(error); });
}

boost::system::error_code Asyn_HttpClient::ConnectNext()
{
    try {
        boost::system::error_code ignored;
        socket_.close(ignored);
        remoteEndpoint_ = endpoints_[nextEndpoint_++];
        Arm(timeouts_.connectMs);
        boost::shared_ptr<Asyn_HttpClient> self = shared_from_this();
        socket_.async_connect(remoteEndpoint_, OnStrand([self](const boost::system::error_code& error) {
                                  self->Complete(Step::Connect, [&] { self->HandleConnect(error); });
                              }));
        return boost::system::error_code();
    } catch (const boost::system::system_error& e) {
        ++armed_;
        timer_.cancel();
        Log(FwLog(), LOG_WARN, "%s(%d) async_connect error=%s, value=%d\n", HandleResolveName, LineConnectError,
            e.code().message().c_str(), e.code().value());
        return e.code();
    }
}

void Asyn_HttpClient::HandleConnect(const boost::system::error_code& result)
{
    if (stopped_)
        return;
    boost::system::error_code error = Disarm(result);
    if (error && nextEndpoint_ < endpoints_.size()) {
        // No callback for a failed attempt while others remain.
        boost::system::error_code started = ConnectNext();
        if (!started)
            return;
        error = started;
    }
    Notify([&error](ClientHandler& handler) { handler.OnConnect(error); });
}

void Asyn_HttpClient::SendRequest(boost::shared_ptr<HttpRequest> request)
{
    if (stopped_)
        return;
    Complete(Step::Write, [&] {
        if (request)
            SetRequest(request);
        boost::shared_ptr<Asyn_HttpClient> self = shared_from_this();
        if (!request_) {
            boost::asio::post(strand_, [self] {
                self->Complete(Step::Write, [&self] { self->HandleWrite(error::bad_url, 0); });
            });
            return;
        }
        request_->wireText = request_->ToString();
        // One time limit covers the write and the whole response head.
        Arm(timeouts_.headMs);
        boost::asio::async_write(socket_, boost::asio::buffer(request_->wireText),
                                 OnStrand([self](const boost::system::error_code& error, std::size_t bytes) {
                                     self->Complete(Step::Write, [&] { self->HandleWrite(error, bytes); });
                                 }));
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
    Notify([&error](ClientHandler& handler) { handler.OnWrite(error); });
}

void Asyn_HttpClient::ReadHeader()
{
    boost::shared_ptr<Asyn_HttpClient> self = shared_from_this();
    socket_.async_read_some(boost::asio::buffer(scratch_),
                            OnStrand([self](const boost::system::error_code& error, std::size_t bytes) {
                                self->Complete(Step::Head, [&] { self->HandleReadHeader(error, bytes); });
                            }));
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
                Log(FwLog(), LOG_INFO, "%s(%d) Is Chunk\n", HandleReadHeaderName, LineIsChunk);
            received_ = 0;
            offset_ = framing.offset;
            body_.Reset(framing.transferChunked);
        }
    }
    Notify([&error, &response](ClientHandler& handler) { handler.OnReadHeader(error, response); });
}

void Asyn_HttpClient::ReadContent(uint32_t size)
{
    if (stopped_)
        return;
    Complete(Step::Content, [&] {
        if (received_ >= contentLength_) {
            Notify([](ClientHandler& handler) { handler.OnDown(); });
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
            Notify([&](ClientHandler& handler) { handler.OnReadContent(success, body, offset0); });
            return;
        }
        ReadContentBody(body, have, offset0);
    });
}

void Asyn_HttpClient::ReadContentBody(IOBuffer body, std::size_t have, int64_t offset0)
{
    // The body goes straight from the socket into its block; each read has the body time limit.
    Arm(timeouts_.bodyMs);
    boost::shared_ptr<Asyn_HttpClient> self = shared_from_this();
    socket_.async_read_some(
        boost::asio::buffer(body.bytes() + have, static_cast<std::size_t>(body.size()) - have),
        OnStrand([self, body, have, offset0](const boost::system::error_code& error, std::size_t bytes) {
            self->Complete(Step::Content, [&] { self->HandleReadContent(error, bytes, body, have, offset0); });
        }));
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
    Notify([&](ClientHandler& handler) { ReportContent(handler, error, body, have, chunked_, offset0); });
}

void Asyn_HttpClient::ReadChunk()
{
    if (stopped_ || contentLength_ > 0)
        return;
    if (inChunkLoop_) {
        chunkAgain_ = true;
        return;
    }
    Complete(Step::Chunk, [this] { ReadChunkStep(); });
}

// Hands out pieces from the buffered bytes in a loop while the handler keeps asking; starts a
// read when the buffer runs dry.
void Asyn_HttpClient::ReadChunkStep()
{
    boost::shared_ptr<Asyn_HttpClient> self = shared_from_this();
    const ChunkDecoder* decoder = body_.Decoder();
    inChunkLoop_ = true;
    do {
        chunkAgain_ = false;
        boost::system::error_code error;
        int64_t at = body_.Position();
        std::string piece;
        const int sizeLines = decoder != nullptr ? decoder->SizeLines() : 0;
        UnsizedBody::Status status = body_.Next(readBuffer_, piece, error);
        if (decoder != nullptr && decoder->SizeLines() != sizeLines)
            Log(FwLog(), LOG_DEBUG, "%s(%d) Get Chunk Size %u\n", HandleReadChunkSizeName, LineChunkSize,
                Unsigned32(decoder->ChunkSize()));
        if (status == UnsizedBody::Failed && error == error::bad_chunk)
            Log(FwLog(), LOG_DEBUG, "%s(%d) Chunk Error\n", HandleReadChunkSizeName, LineSizeLineError);
        if (status == UnsizedBody::NeedMore) {
            inChunkLoop_ = false;
            if (decoder != nullptr && decoder->InChunk())
                Log(FwLog(), LOG_DEBUG, "%s(%d) BufSize %u; ChunkSize %u; NeedRead %u\n", ReadChunkBodyName,
                    LineNeedRead, Unsigned32(decoder->ChunkSize() - decoder->ChunkRemaining()),
                    Unsigned32(decoder->ChunkSize()), Unsigned32(decoder->ChunkRemaining() + 2));
            Arm(timeouts_.bodyMs);
            socket_.async_read_some(boost::asio::buffer(scratch_),
                                    OnStrand([self](const boost::system::error_code& error, std::size_t bytes) {
                                        self->Complete(Step::Chunk, [&] { self->HandleReadChunk(error, bytes); });
                                    }));
            return;
        }
        IOBuffer bytes = status == UnsizedBody::Piece ? IOBuffer(piece.data(), piece.size()) : IOBuffer();
        int64_t position = status == UnsizedBody::Piece ? at : body_.Position();
        Notify([&](ClientHandler& handler) { handler.OnReadChunk(error, bytes, position); });
    } while (chunkAgain_ && !stopped_);
    inChunkLoop_ = false;
}

void Asyn_HttpClient::HandleReadChunk(const boost::system::error_code& result, std::size_t bytes)
{
    if (stopped_)
        return;
    boost::system::error_code error = Disarm(result);
    readBuffer_.append(scratch_.data(), bytes);
    const ChunkDecoder* decoder = body_.Decoder();
    if (decoder != nullptr && decoder->InChunk() && bytes > 0)
        Log(FwLog(), LOG_DEBUG, "%s(%d) BufSize %u; ChunkSize %u; TransBytes %u\n", HandleReadChunkBodyName,
            LineBodyRead, Unsigned32(readBuffer_.size()), Unsigned32(decoder->ChunkSize()), Unsigned32(bytes));
    if (!error) {
        ReadChunkStep();
        return;
    }
    const bool endOfStream = error == boost::asio::error::eof;
    UnsizedBody::Status status = endOfStream ? body_.AtEnd(error) : UnsizedBody::Failed;
    if (decoder != nullptr && status == UnsizedBody::Failed) {
        if (endOfStream && decoder->InChunk() && decoder->ChunkRemaining() == decoder->ChunkSize())
            Log(FwLog(), LOG_DEBUG, "%s(%d) Chunk Error\n", HandleReadChunkSizeName, LineSizeAtEnd);
        else if (endOfStream && decoder->InChunk())
            Log(FwLog(), LOG_DEBUG, "%s(%d) End of File\n", HandleReadChunkBodyName, LineEndOfFile);
        else if (endOfStream)
            Log(FwLog(), LOG_DEBUG, "%s(%d) Chunk Error\n", HandleReadChunkSizeName, LineSizeLineError);
        else if (decoder->InChunk())
            Log(FwLog(), LOG_DEBUG, "%s(%d) Error %s\n", HandleReadChunkBodyName, LineBodyReadError,
                error.message().c_str());
        else
            Log(FwLog(), LOG_DEBUG, "%s(%d) Error %s\n", HandleReadChunkSizeName, LineSizeReadError,
                error.message().c_str());
    }
    IOBuffer empty;
    int64_t position = body_.Position();
    Notify([&](ClientHandler& handler) { handler.OnReadChunk(error, empty, position); });
}

void Asyn_HttpClient::Stop()
{
    boost::system::error_code ignored;
    stopped_ = true;
    if (lookup_) {
        lookup_->Abandon();
        lookup_.reset();
    }
    resolver_.cancel();
    socket_.close(ignored);
    timer_.cancel();
}

}  // namespace framework
