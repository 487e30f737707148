// Owner of the manager's request parser, made on the first request.
#pragma once

class CPushMessageParser;
class IAsycResourceHandler;

class CPushParserHolder {
public:
    CPushParserHolder() = default;
    // Deletes the parser (its fetcher ends first).
    ~CPushParserHolder();
    CPushParserHolder(const CPushParserHolder&) = delete;
    CPushParserHolder& operator=(const CPushParserHolder&) = delete;

    // The timer tick's thread. The parser, made with handler on the first call.
    CPushMessageParser* Get(IAsycResourceHandler* handler);
    // The owner's thread, with the timer stopped. Deletes the parser.
    void Reset();

private:
    CPushMessageParser* parser_ = nullptr;
};
