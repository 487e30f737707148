#include "host/nexlet/CResourceArg.h"

#include <cstring>

CResourceArg::CResourceArg(int32_t type, int32_t source, int32_t flags, int32_t extra)
    : type_(type), source_(source), flags_(flags), extra_(extra)
{
}

CResourceArg::~CResourceArg() { delete[] data_; }

void CResourceArg::SetBody(const std::string& bytes)
{
    delete[] data_;
    data_ = nullptr;
    length_ = 0;
    if (bytes.empty())
        return;
    data_ = new unsigned char[bytes.size()];
    std::memcpy(data_, bytes.data(), bytes.size());
    length_ = bytes.size();
}
