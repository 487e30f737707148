#include "SolFile.h"

#include <cstring>
#include <vector>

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

bool SolFile::Load(const std::string& path) { return Load(path, nullptr) == LoadResult::Ok; }

SolFile::LoadResult SolFile::Load(const std::string& path, platform::KeptFile* read)
{
    // The file goes straight into the buffer the entries are read from.
    IOBuffer file;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    auto room = [&file, &bytes](size_t n) {
        bytes = file.Room(static_cast<uint32_t>(n));
        return reinterpret_cast<char*>(bytes);
    };
    platform::FileIdentity identity;
    switch (platform::ReadWholeFile(path, kMaxFileSize, room, &size, read != nullptr ? &identity : nullptr, read)) {
    case platform::FileReadResult::Ok: break;
    case platform::FileReadResult::Missing: return LoadResult::Missing;
    case platform::FileReadResult::Changed: return LoadResult::Incomplete;
    case platform::FileReadResult::TooLarge: return LoadResult::Refused;
    default: return LoadResult::Failed;
    }
    size_t bodyStart;
    bool incomplete = false;
    if (!DecodeHeader(bytes, size, &bodyStart, &incomplete))
        return incomplete ? LoadResult::Incomplete : LoadResult::Failed;
    // The body ends before the file's last byte (the last entry's terminator).
    if (bodyStart + 1 < size) {
        file.Publish(static_cast<uint32_t>(size - 1));
        file.Ignore(static_cast<uint32_t>(bodyStart));
    }
    bool refused = false;
    if (DecodeEntries(file, &refused))
        return LoadResult::Ok;
    return refused ? LoadResult::Refused : LoadResult::Failed;
}

bool SolFile::Decode(const std::string& bytes)
{
    size_t bodyStart;
    if (!DecodeHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &bodyStart))
        return false;
    IOBuffer body;
    if (bodyStart + 1 < bytes.size())
        body.Append(bytes.data() + bodyStart, static_cast<uint32_t>(bytes.size() - 1 - bodyStart));
    return DecodeEntries(body);
}

namespace {

// Whether the bytes are what a writer has put down so far of a file: the signature, a length field
// beyond the bytes there (a writer puts the final length first) and the tag, as far as they go.
bool StartsALongerFile(const uint8_t* p, size_t size)
{
    if (size > SolFile::kMaxFileSize)
        return false;
    for (size_t i = 0; i < size && i < 2; ++i) {
        if (p[i] != kSignature[i])
            return false;
    }
    if (size < 6)
        return true;
    if (big_endian::ReadU32(p + 2) <= size - 6)
        return false;
    for (size_t i = 6; i < size && i < 10; ++i) {
        if (p[i] != static_cast<uint8_t>("TCSO"[i - 6]))
            return false;
    }
    return true;
}

}  // namespace

bool SolFile::DecodeHeader(const uint8_t* p, size_t size, size_t* bodyStart, bool* incomplete)
{
    if (incomplete != nullptr)
        *incomplete = StartsALongerFile(p, size);
    if (size < kMinFileSize || size > kMaxFileSize)
        return false;
    loadedSize_ = static_cast<uint32_t>(size);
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
    *bodyStart = kHeaderSize + 6 + n;
    return true;
}

bool SolFile::DecodeEntries(IOBuffer& buffer, bool* refused)
{
    AmfReadLimits limits;
    // Whether a limit stopped the load, however it ends.
    struct Verdict {
        AmfReadLimits& limits;
        bool* refused;
        ~Verdict()
        {
            if (refused != nullptr)
                *refused = limits.Exceeded();
        }
    } verdict{limits, refused};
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

bool SolFile::Encode(IOBuffer& file) const
{
    if (name_.size() >= kShortStringLimit)
        return false;
    // Room for what was read, so a large file is not copied over and over as it grows.
    file.EnsureSize(loadedSize_);
    // The header with the length field filled in once the entries are there.
    const uint32_t start = file.Unread();
    file.Append(signature_, 2);
    big_endian::AppendU32(file, 0);
    file.Append(tag_, 10);
    big_endian::AppendU16(file, static_cast<uint16_t>(name_.size()));
    file.Append(name_);
    file.Append(fillerA_, 2);
    big_endian::AppendU8(file, fillerB_);
    big_endian::AppendU8(file, static_cast<uint8_t>(version_));

    AMF0Serializer amf0;
    AMF3Serializer amf3;
    try {
        if (Type() != V_NULL) {
            for (const auto& entry : Members()) {
                if (version_ == kAmf0) {
                    if (entry.first.size() >= kShortStringLimit)
                        return false;
                    big_endian::AppendU16(file, static_cast<uint16_t>(entry.first.size()));
                    file.Append(entry.first);
                    if (!amf0.Write(file, entry.second))
                        return false;
                } else if (!amf3.WriteString(file, entry.first, false) || !amf3.Write(file, entry.second)) {
                    return false;
                }
                big_endian::AppendU8(file, 0);
            }
        }
    } catch (const VariantTypeError&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    big_endian::StoreU32(file.UnreadBytes() + start + 2, file.Unread() - start - 6);
    return true;
}

bool SolFile::Encode(std::string* bytes) const
{
    IOBuffer file;
    if (!Encode(file))
        return false;
    bytes->assign(reinterpret_cast<const char*>(file.ReadPointer()), file.Unread());
    return true;
}

bool SolFile::EncodeForSave(IOBuffer& file, std::string* reason) const
{
    if (!Encode(file)) {
        if (reason != nullptr)
            *reason = "an entry cannot be written";
        return false;
    }
    // A file the next load would refuse would cost the player every entry.
    if (file.Unread() > kMaxFileSize) {
        if (reason != nullptr)
            *reason = "the file would be larger than " + std::to_string(kMaxFileSize) + " bytes";
        return false;
    }
    // The writer may lay shared values out so that they cost a reader more than they did when
    // read (a full copy where a reference was, deeper down): entries that could cost a load more
    // than it accepts are read back as a load reads them.
    if (FitsALoadHowever())
        return true;
    SolFile reread;
    if (!reread.Decode(std::string(reinterpret_cast<const char*>(file.ReadPointer()), file.Unread()))) {
        if (reason != nullptr)
            *reason = "a load would not read the file back in full (its entries would take more than a load accepts)";
        return false;
    }
    return true;
}

bool SolFile::FitsALoadHowever() const
{
    if (Type() == V_NULL)
        return true;
    AmfReadLimits limits;
    // One AMF3 writer serves the whole file and sends every repeat of a shared value as a
    // reference; AMF0 refers back only within an entry, and switches to AMF3 per value.
    AmfReadLimits::SharedValues shared;
    for (const auto& entry : Members()) {
        // An entry's value is read one level down, and AMF0 may switch to AMF3 for it.
        if (!limits.Charge(1, entry.first.size()) ||
            !limits.ChargeReadBack(entry.second, 2, version_ == kAmf0 ? nullptr : &shared))
            return false;
    }
    return true;
}

bool SolFile::Save(const std::string& path, std::string* reason) const
{
    IOBuffer file;
    if (!EncodeForSave(file, reason))
        return false;
    return platform::ReplaceFileContents(path, file.ReadPointer(), file.Unread(), reason);
}

platform::ReplaceResult SolFile::Save(const std::string& path, const platform::KeptFile& read,
                                      const platform::ReplaceOptions& options, std::string* reason) const
{
    IOBuffer file;
    if (!EncodeForSave(file, reason))
        return platform::ReplaceResult::Failed;
    return platform::ReplaceFileIfUnchanged(path, file.ReadPointer(), file.Unread(), read, options, reason);
}
