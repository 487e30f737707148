#include "SolFile.h"

#include <cstring>

#include "AMF0Serializer.h"
#include "AMF3Serializer.h"
#include "AmfReadLimits.h"
#include "BigEndian.h"
#include "IOBuffer.h"
#include "platform/FileReplace.h"

namespace {

constexpr uint8_t kSignature[2] = {0x00, 0xBF};
constexpr uint8_t kFreshTag[10] = {'T', 'C', 'S', 'O', 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
constexpr uint32_t kHeaderSize = 16;  // signature, length, tag
constexpr uint32_t kMinFileSize = 27;
constexpr uint32_t kShortStringLimit = 65536;
constexpr int32_t kAmf0 = 0;
constexpr int32_t kAmf3 = 3;

}  // namespace

SolFile::SolFile() = default;

void SolFile::InitHeader(const std::string& name)
{
    std::memcpy(signature_, kSignature, sizeof signature_);
    std::memcpy(tag_, kFreshTag, sizeof tag_);
    name_ = name;
    fillerA_[0] = fillerA_[1] = 0;
    fillerB_ = 0;
    version_ = kAmf3;
}

bool SolFile::Load(const std::string& path)
{
    std::string bytes;
    if (platform::ReadWholeFile(path, kMaxFileSize, &bytes) != platform::FileReadResult::Ok)
        return false;
    return Decode(bytes);
}

bool SolFile::Decode(const std::string& bytes)
{
    const size_t size = bytes.size();
    if (size < kMinFileSize || size > kMaxFileSize)
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (std::memcmp(p, kSignature, 2) != 0 || big_endian::ReadU32(p + 2) != size - 6 ||
        std::memcmp(p + 6, "TCSO", 4) != 0)
        return false;
    std::memcpy(signature_, p, 2);
    std::memcpy(tag_, p + 6, 10);

    const uint8_t* data = p + kHeaderSize;
    const size_t dataSize = size - kHeaderSize;
    const uint32_t n = big_endian::ReadU16(data);
    if (n + 6u > dataSize)
        return false;
    name_.assign(reinterpret_cast<const char*>(data + 2), n);
    std::memcpy(fillerA_, data + 2 + n, 2);
    fillerB_ = data[4 + n];
    version_ = data[5 + n] != 0 ? kAmf3 : kAmf0;

    // The body runs to the file's last byte, which is the last entry's terminator.
    const size_t bodyStart = kHeaderSize + 6 + n;
    if (bodyStart + 1 >= size)
        return true;
    IOBuffer buffer;
    buffer.Append(p + bodyStart, static_cast<uint32_t>(size - 1 - bodyStart));

    AmfReadLimits limits;
    AMF0Serializer amf0(&limits);
    AMF3Serializer amf3(&limits);
    try {
        while (buffer.Unread() > 0) {
            Variant key;
            Variant value;
            const bool keyRead =
                version_ == kAmf0 ? amf0.ReadShortString(buffer, key, false) : amf3.ReadString(buffer, key, false);
            if (!keyRead)
                return false;
            if (!(version_ == kAmf0 ? amf0.Read(buffer, value) : amf3.Read(buffer, value)))
                return false;
            Member(key.Bytes()) = std::move(value);
            if (buffer.Unread() > 0)
                buffer.Ignore(1);
        }
    } catch (const VariantTypeError&) {
        return false;
    }
    return true;
}

bool SolFile::Encode(std::string* bytes) const
{
    if (name_.size() >= kShortStringLimit)
        return false;
    IOBuffer entries;
    AMF0Serializer amf0;
    AMF3Serializer amf3;
    try {
        if (Type() != V_NULL) {
            for (const auto& entry : Members()) {
                if (version_ == kAmf0) {
                    if (entry.first.size() >= kShortStringLimit)
                        return false;
                    big_endian::AppendU16(entries, static_cast<uint16_t>(entry.first.size()));
                    entries.Append(entry.first);
                    if (!amf0.Write(entries, entry.second))
                        return false;
                } else if (!amf3.WriteString(entries, entry.first, false) || !amf3.Write(entries, entry.second)) {
                    return false;
                }
                big_endian::AppendU8(entries, 0);
            }
        }
    } catch (const VariantTypeError&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }

    const uint64_t total = static_cast<uint64_t>(name_.size()) + entries.Unread() + 22;
    if (total - 6 > UINT32_MAX)
        return false;
    IOBuffer file;
    file.Append(signature_, 2);
    big_endian::AppendU32(file, static_cast<uint32_t>(total - 6));
    file.Append(tag_, 10);
    big_endian::AppendU16(file, static_cast<uint16_t>(name_.size()));
    file.Append(name_);
    file.Append(fillerA_, 2);
    big_endian::AppendU8(file, fillerB_);
    big_endian::AppendU8(file, static_cast<uint8_t>(version_));
    if (entries.Unread() > 0)
        file.Append(entries.ReadPointer(), entries.Unread());
    bytes->assign(reinterpret_cast<const char*>(file.ReadPointer()), file.Unread());
    return true;
}

bool SolFile::Save(const std::string& path) const
{
    std::string bytes;
    return Encode(&bytes) && platform::ReplaceFileContents(path, bytes);
}
