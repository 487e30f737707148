#include "CPushParserHolder.h"

#include "CPushMessageParser.h"

CPushParserHolder::~CPushParserHolder() { Reset(); }

CPushMessageParser* CPushParserHolder::Get(IAsycResourceHandler* handler)
{
    if (parser_ == nullptr)
        parser_ = new CPushMessageParser(handler);
    return parser_;
}

void CPushParserHolder::Reset()
{
    delete parser_;
    parser_ = nullptr;
}
