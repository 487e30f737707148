// The argument of one fetch: the caller's type and extra value go in, the answer's body and the
// fetch's duration come back with the completion. The receiver of the completion deletes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CResourceArg {
public:
    // source and flags are kept for the client; this library does not read them.
    CResourceArg(int32_t type, int32_t source, int32_t flags, int32_t extra);
    virtual ~CResourceArg();
    CResourceArg(const CResourceArg&) = delete;
    CResourceArg& operator=(const CResourceArg&) = delete;

    int32_t Type() const { return type_; }
    int32_t Source() const { return source_; }
    int32_t Flags() const { return flags_; }
    int32_t Extra() const { return extra_; }
    // The answer's body after a successful fetch; null and 0 otherwise. The arg owns the bytes.
    const unsigned char* Data() const { return data_; }
    size_t Length() const { return length_; }
    // Milliseconds the fetch took.
    int32_t td = 0;

    // The fetcher's thread. Replaces the body with a copy of bytes.
    void SetBody(const std::string& bytes);

private:
    int32_t type_;
    int32_t source_;
    int32_t flags_;
    int32_t extra_;
    unsigned char* data_ = nullptr;
    size_t length_ = 0;
};
