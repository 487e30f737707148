// A client handler for the client tests: records every callback as a line and asks for the next
// step as the downloader would.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "framework/ClientHandler.h"
#include "framework/HttpClient.h"
#include "framework/HttpResponse.h"

namespace framework_testing {

using framework::ClientHandler;
using framework::HttpClient;
using framework::HttpResponse;
using framework::IOBuffer;

// Records every callback as a line and asks for the next step as the downloader would, with the
// read sizes given.
class Recorder : public ClientHandler {
public:
    std::vector<std::string> events;
    std::vector<uint32_t> reads;  // ReadContent sizes, in turn; none left: stop asking
    boost::shared_ptr<HttpClient> client;
    std::string stopAt;  // Stop the client in the first callback whose line begins so
    bool readChunks = false;  // ask for the next piece after each one

    void OnResolve(boost::system::error_code& e) override
    {
        events.push_back("resolve " + Code(e));
        StopHere();
    }
    void OnConnect(boost::system::error_code& e) override
    {
        events.push_back("connect " + Code(e));
        if (!StopHere() && !e)
            client->SendRequest();
    }
    void OnWrite(boost::system::error_code& e) override
    {
        events.push_back("write " + Code(e));
        StopHere();
    }
    void OnReadHeader(boost::system::error_code& e, boost::shared_ptr<HttpResponse> r) override
    {
        events.push_back("head " + Code(e) + (r ? " " + std::to_string(r->GetStatus()) : " null"));
        if (StopHere())
            return;
        if (readChunks && !e && r)
            client->ReadChunk();
        else
            Next();
    }
    void OnReadContent(boost::system::error_code& e, IOBuffer& b, int64_t offset) override
    {
        events.push_back("content " + Code(e) + " " + b.ToString() + " @" + std::to_string(offset));
        if (!StopHere() && !e)
            Next();
    }
    void OnReadChunk(boost::system::error_code& e, IOBuffer& b, int64_t position) override
    {
        events.push_back("chunk " + Code(e) + " " + b.ToString() + " @" + std::to_string(position));
        if (!StopHere() && readChunks && !e && !b.empty())
            client->ReadChunk();
    }
    void OnDown() override { events.push_back("down"); }

private:
    // Stops the client, then asks for every step: none may run or call back.
    bool StopHere()
    {
        if (stopAt.empty() || events.back().compare(0, stopAt.size(), stopAt) != 0)
            return false;
        stopAt.clear();
        client->Stop();
        client->Start();
        client->SendRequest();
        client->ReadContent(10);
        client->ReadChunk();
        return true;
    }
    void Next()
    {
        if (reads.empty())
            return;
        uint32_t n = reads.front();
        reads.erase(reads.begin());
        client->ReadContent(n);
    }
    static std::string Code(const boost::system::error_code& e)
    {
        if (!e)
            return "ok";
        if (e == boost::asio::error::eof)
            return "eof";
        return e.message();
    }
};

}  // namespace framework_testing
