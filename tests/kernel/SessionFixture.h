// A session on a capturing connection with an injected clock, and helpers that raise what the
// engine fetch reports: the fixture of the session and segment-loading tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/acc/AccCommunication.h"
#include "kernel/events/Event.h"
#include "kernel/media/SegmentLoading.h"
#include "kernel/player/InvokeXml.h"
#include "kernel/player/ListenerPair.h"
#include "kernel/player/PlayerConnection.h"
#include "kernel/player/Session.h"
#include "kernel/process/KernelClock.h"
#include "support/LoopbackClient.h"
#include "tests/kernel/KernelLogCapture.h"

namespace session_fixture {

inline int fakeNow = 0;
inline int FakeClock() { return fakeNow; }

inline uint32_t BigEndian32(const std::string& bytes, size_t at)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

struct DataFrame {
    int fileLength;
    int segment;
    std::string bytes;
    std::string head;
};

// Keeps what the session sends and splits it into command and data frames.
class CapturingConnection : public PlayerConnection {
public:
    void SendToPlayer(const char* bytes, size_t count) override
    {
        sent.append(bytes, count);
        sentOutsideBatch += held ? 0 : 1;
    }
    // Shares are noted by the block they come from.
    void SendToPlayer(const sockets::BlockRef& block, size_t offset, size_t count) override
    {
        sharedFrom.push_back(static_cast<const void*>(block.data()));
        SendToPlayer(block.data() + offset, count);
    }
    void HoldSends() override
    {
        held = true;
        ++batches;
    }
    void ReleaseSends() override { held = false; }
    size_t PendingOutput() const override { return pending; }
    void ClosePlayer() override { closed = true; }

    // Everything sent so far, parsed; the bytes are consumed.
    void Parse(std::vector<std::string>& commands, std::vector<DataFrame>& frames)
    {
        size_t pos = 0;
        while (pos + 5 <= sent.size()) {
            const uint32_t length = BigEndian32(sent, pos + 1);
            if (sent[pos] == 0) {
                commands.push_back(sent.substr(pos + 9, length - 4));
                pos += 5 + length;
            } else {
                DataFrame frame;
                frame.head = sent.substr(pos, 10);
                frame.fileLength = static_cast<int>(BigEndian32(sent, pos + 5));
                frame.segment = static_cast<unsigned char>(sent[pos + 9]);
                frame.bytes = sent.substr(pos + 10, length - 5);
                frames.push_back(frame);
                pos += 5 + length;
            }
        }
        sent.erase(0, pos);
    }
    std::vector<std::string> Commands()
    {
        std::vector<std::string> commands;
        std::vector<DataFrame> frames;
        Parse(commands, frames);
        return commands;
    }

    std::string sent;
    size_t pending = 0;
    bool closed = false;
    std::vector<const void*> sharedFrom;
    int batches = 0;
    bool held = false;
    int sentOutsideBatch = 0;
};

inline std::string Invoke(const std::string& name, const std::vector<std::string>& numbers)
{
    InvokeCommand command;
    command.name = name;
    for (const std::string& n : numbers)
        command.arguments.push_back({"number", n});
    return BuildInvokeXml(command);
}

// A resource of one track (lid 1) with one stream (bid 2) of the given segments.
inline std::string Resource(int count, int duration, int bytes)
{
    std::string fs;
    for (int i = 0; i < count; ++i)
        fs += std::string(i ? "," : "") + "{\"l\":\"/v/" + std::to_string(i) + ".f4v\",\"b\":" + std::to_string(bytes) +
              ",\"d\":" + std::to_string(duration) + "}";
    return "{\"tkl\":[{\"lid\":1,\"vs\":[{\"bid\":2,\"vid\":\"abc\",\"fs\":[" + fs + "]}]}]}";
}

class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeNow = 1000;
        SetKernelClock(FakeClock);
        // Fetches go to a port where nothing listens; the tests raise the loader's events themselves.
        EnginePort = testing_support::FreeLoopbackPort();
        session.reset(new Session(42, &connection));
    }
    void TearDown() override
    {
        session.reset();
        SetKernelClock(nullptr);
    }

    void Run(const std::string& name, const std::vector<std::string>& numbers = {})
    {
        InvokeCommand command;
        ASSERT_TRUE(ParseInvokeXml(Invoke(name, numbers), command));
        session->DispatchCommand(command);
    }
    void SetZnb(const std::string& json)
    {
        InvokeCommand command;
        command.name = "SetZNB";
        command.arguments.push_back({"string", json});
        session->DispatchCommand(command);
    }
    void SetMeta(int bid, int lid, const std::string& meta = "")
    {
        InvokeCommand command;
        command.name = "SetMeta";
        command.arguments = {{"number", std::to_string(bid)}, {"number", std::to_string(lid)}, {"string", meta}};
        session->DispatchCommand(command);
    }
    void Loading(int count, int duration, int bytes, int startAt)
    {
        SetZnb(Resource(count, duration, bytes));
        SetMeta(2, 1);
        Run("StartLoad", {std::to_string(startAt)});
        ASSERT_EQ(SessionLoading, session->state);
    }
    // Raises what a fetch of the given segment reports.
    void Arrive(int segment, bool real, const std::string& bytes, int received, int contentLength)
    {
        FetchEvent event(EventType::DATA_ARRIVAL);
        event.data = bytes.data();
        event.length = static_cast<int>(bytes.size());
        event.received = received;
        event.contentLength = contentLength;
        event.real = real;
        event.segment = segment;
        session->loader->dispatchEvent(&event);
    }
    // The same for bytes a real load read into a pooled block.
    void ArriveIn(int segment, const sockets::BlockRef& block, int offset, int length, int received, int contentLength)
    {
        FetchEvent event(EventType::DATA_ARRIVAL);
        event.data = block.data() + offset;
        event.block = &block;
        event.length = length;
        event.received = received;
        event.contentLength = contentLength;
        event.real = true;
        event.segment = segment;
        session->loader->dispatchEvent(&event);
    }
    void Complete(int segment, bool real, int contentLength)
    {
        FetchEvent event(EventType::FETCH_COMPLETE);
        event.contentLength = contentLength;
        event.real = real;
        event.segment = segment;
        session->loader->dispatchEvent(&event);
    }
    std::vector<DataFrame> Frames()
    {
        std::vector<std::string> commands;
        std::vector<DataFrame> frames;
        connection.Parse(commands, frames);
        return frames;
    }
    void Pass()
    {
        VirtualLoadNext(session->loader);
        LoadNext(session->loader);
        SendData(session->dataWriter);
    }

    KernelLogCapture log;
    CapturingConnection connection;
    std::unique_ptr<Session> session;
};

}  // namespace session_fixture
