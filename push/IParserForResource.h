// A parser of fetched bodies.
#pragma once

#include <cstdint>

class CResourceArg;
class CResourceObj;

class IParserForResource {
public:
    // The fetcher's thread. Reads the arg's body into record; false when the body is not valid.
    virtual bool Parse(CResourceArg* arg, CResourceObj* record, int32_t extra) = 0;

protected:
    ~IParserForResource() = default;
};
