// Events of the kernel's objects, named as ActionScript names them. An event is a record whose
// first field is its type; the raiser owns it and may read fields back after the dispatch.
#pragma once

#include <string>

class EventDispatcher;
class RequestProcessSocket;
namespace sockets {
class BlockRef;
}

// The event types: process-wide constants.
struct EventType {
    static const std::string CONNECT;
    static const std::string DISCONNECT;
    static const std::string BUFFER_TO_READ;
    static const std::string HEADER_PARSE_COMPLETE;
    static const std::string PROGRESS;
    static const std::string COMPLETE;
    static const std::string IO_ERROR;
    static const std::string DATA_ARRIVAL;
    static const std::string FETCH_COMPLETE;
    static const std::string FETCH_FAILED;
    static const std::string LACK;
    static const std::string TIMER;
    static const std::string TIMER_COMPLETE;
    static const std::string BUFFER_TO_WRITE;
};

struct Event {
    explicit Event(const std::string& eventType) : type(eventType) {}
    virtual ~Event() = default;

    std::string type;
    EventDispatcher* target = nullptr;
};

// "connect", "disconnect" and "bufferToRead" of a player connection.
struct SocketEvent : Event {
    explicit SocketEvent(const std::string& eventType) : Event(eventType) {}

    RequestProcessSocket* socket = nullptr;
    bool accept = true;           // "connect": cleared by a listener that refuses the connection
    const char* data = nullptr;   // "bufferToRead": the received bytes
    int length = 0;
};

// "headerParseComplete", "progress", "complete" and "ioError" of a URLStream.
struct StreamEvent : Event {
    explicit StreamEvent(const std::string& eventType) : Event(eventType) {}

    int contentLength = 0;
    int received = 0;
    int length = 0;
    const char* data = nullptr;
    // "progress": the pooled block that holds data, when it was read into one; a listener keeps
    // the bytes by taking a share of it.
    const sockets::BlockRef* block = nullptr;
};

// "dataArrival", "fetchComplete" and "fetchFailed" of an engine fetch.
struct FetchEvent : Event {
    explicit FetchEvent(const std::string& eventType) : Event(eventType) {}

    const char* data = nullptr;  // "dataArrival": a prefetch's body is not read in, null past its first bytes
    int length = 0;
    int received = 0;
    int contentLength = 0;
    // "dataArrival": the pooled block that holds data, when it was read into one; a listener
    // keeps the bytes by taking a share of it.
    const sockets::BlockRef* block = nullptr;
    bool real = false;  // a load for the player, not a prefetch
    int segment = -1;   // position of the fetched segment; events are credited by it
};
