#include "AMF0Serializer.h"

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "AMF3Serializer.h"
#include "AmfCommon.h"
#include "AmfReadLimits.h"
#include "BigEndian.h"
#include "IOBuffer.h"
#include "Variant.h"

namespace {

enum Amf0Marker : uint8_t {
    kNumber = 0x00,
    kBoolean = 0x01,
    kString = 0x02,
    kObject = 0x03,
    kNull = 0x05,
    kUndefined = 0x06,
    kReference = 0x07,
    kEcmaArray = 0x08,
    kObjectEnd = 0x09,
    kStrictArray = 0x0A,
    kDate = 0x0B,
    kLongString = 0x0C,
    kUnsupported = 0x0D,
    kXmlDocument = 0x0F,
    kTypedObject = 0x10,
    kAvmPlus = 0x11,
};

constexpr uint32_t kShortStringLimit = 65536;
constexpr uint32_t kReferenceLimit = 65536;  // a reference is an unsigned 16-bit index

// Members with these keys are written first, in this order (the player's connection and metadata
// objects read best that way). "audiorate" stands twice; the second finds nothing.
const char* const kKeyOrder[] = {
    "app",         "flashVer",  "fmsVer",    "swfUrl",    "tcUrl",        "fpad",      "capabilities",
    "audioCodecs", "videoCodecs", "videoFunction", "pageUrl", "level",     "code",      "description",
    "details",     "clientid",  "duration",  "width",     "height",       "videorate", "framerate",
    "videocodecid", "audiorate", "audiorate", "audiodelay", "audiocodecid", "canSeekToEnd", "creationdate",
};

bool IsEndMarker(const IOBuffer& buffer)
{
    const uint8_t* p = buffer.ReadPointer();
    return p[0] == 0 && p[1] == 0 && p[2] == kObjectEnd;
}

void AppendEndMarker(IOBuffer& buffer)
{
    static const uint8_t kEnd[3] = {0, 0, kObjectEnd};
    buffer.Append(kEnd, 3);
}

// The text an array key goes out as: an index key as the signed decimal it was read from ("-1"
// comes back as "-1"), anything else unchanged.
std::string KeyText(const std::string& key)
{
    uint32_t index;
    if (ParseIndexKey(key, &index))
        return FormatText("%d", static_cast<int32_t>(index));
    return key;
}

// The key under which a reader of the array keeps a member: a key that is integer text is an
// index there, like the index key it may sit beside.
std::string ArrayKey(const std::string& key)
{
    return IsIntegerText(key) ? IndexKey(static_cast<uint32_t>(std::strtol(key.c_str(), nullptr, 10))) : key;
}

using MemberList = std::vector<std::pair<std::string, const Variant*>>;

// The members as they go out: the well-known keys first, then the rest in key order. An object's
// keys go out as they are; an array's in the order and under the keys a reader keeps them, so
// that what was read goes back the same (of two members a reader would keep as one, only the one
// it keeps: the text key, read after the index). AMF0 has no sealed members: those of an AMF3
// object go out as ordinary members.
MemberList OrderedMembers(const Variant& value)
{
    std::map<std::string, const Variant*> members;
    for (const auto& member : value.Members())
        if (!(member.first == amf::kTraitsKey && member.second.Type() == V_MAP))
            members.emplace(member.first, &member.second);
    auto traits = value.Members().find(amf::kTraitsKey);
    if (traits != value.Members().end() && traits->second.Type() == V_MAP)
        for (const auto& sealed : traits->second.Members())
            members.emplace(sealed.first, &sealed.second);

    MemberList ordered;
    for (const char* key : kKeyOrder) {
        auto it = members.find(key);
        if (it == members.end())
            continue;
        ordered.emplace_back(it->first, it->second);
        members.erase(it);
    }
    if (!(value.Type() == V_MAP && value.IsArray())) {
        for (const auto& member : members)
            ordered.emplace_back(member.first, member.second);
        return ordered;
    }
    std::map<std::string, std::pair<std::string, const Variant*>> byArrayKey;
    for (const auto& member : members) {
        uint32_t index;
        const bool isIndex = ParseIndexKey(member.first, &index);
        auto placed = byArrayKey.emplace(ArrayKey(member.first), std::make_pair(KeyText(member.first), member.second));
        if (!placed.second && !isIndex)
            placed.first->second = std::make_pair(KeyText(member.first), member.second);
    }
    for (const auto& member : byArrayKey)
        ordered.push_back(member.second);
    return ordered;
}

// A strict array read goes back out as one while it holds exactly the indexes 0 to n - 1.
bool IsDenseStrictArray(const Variant& value)
{
    const MapRecord& record = value.Map();
    if (!record.strict || !record.isArray)
        return false;
    uint32_t expected = 0;
    for (const auto& member : record.members) {
        uint32_t index;
        if (!ParseIndexKey(member.first, &index))
            return false;
        ++expected;
    }
    // Index keys sort in index order, so n distinct keys are 0..n-1 when the last one is n - 1.
    uint32_t last;
    return expected == 0 || (ParseIndexKey(record.members.rbegin()->first, &last) && last == expected - 1);
}

}  // namespace

AMF0Serializer::AMF0Serializer(AmfReadLimits* limits)
    : ownLimits_(limits == nullptr ? new AmfReadLimits() : nullptr),
      limits_(limits != nullptr ? limits : ownLimits_.get()),
      references_(*limits_)
{
}

AMF0Serializer::~AMF0Serializer() = default;

bool AMF0Serializer::Read(IOBuffer& buffer, Variant& target)
{
    // References reach back only within one top-level value.
    references_.Clear();
    return amf::Guarded([&] { return ReadValue(buffer, target); });
}

void AMF0Serializer::StoreReference(size_t slot, uint32_t refId, Variant& value)
{
    value.SetRefId(refId);
    references_.Complete(slot, value);
}

bool AMF0Serializer::ReadReference(IOBuffer& buffer, Variant& target)
{
    if (buffer.Unread() < 3)
        return false;
    const uint32_t index = big_endian::ReadU16(buffer.ReadPointer() + 1);
    if (index >= references_.size())
        return false;
    buffer.Ignore(3);
    // A reference to a value still being read is a V_REFERENCE to it.
    return references_.Resolve(index, target);
}

bool AMF0Serializer::ReadShortString(IOBuffer& buffer, Variant& target, bool withMarker)
{
    if (withMarker && !amf::ConsumeMarker(buffer, kString))
        return false;
    std::string text;
    if (!ReadKey(buffer, text))
        return false;
    target = std::move(text);
    return true;
}

bool AMF0Serializer::ReadKey(IOBuffer& buffer, std::string& key)
{
    if (buffer.Unread() < 2)
        return false;
    const uint32_t length = big_endian::ReadU16(buffer.ReadPointer());
    if (buffer.Unread() - 2 < length || !limits_->Charge(0, length))
        return false;
    key.assign(reinterpret_cast<const char*>(buffer.ReadPointer() + 2), length);
    buffer.Ignore(2 + length);
    return true;
}

bool AMF0Serializer::ReadValue(IOBuffer& buffer, Variant& target)
{
    AmfReadLimits::Level level(*limits_);
    if (!level.ok() || buffer.Unread() == 0 || !limits_->Charge(1, 0))
        return false;
    const uint8_t* p = buffer.ReadPointer();
    switch (*p) {
    case kNumber:
        if (buffer.Unread() < 9)
            return false;
        target = big_endian::ReadDouble(p + 1);
        buffer.Ignore(9);
        return true;
    case kBoolean:
        if (buffer.Unread() < 2)
            return false;
        target = p[1] != 0;
        buffer.Ignore(2);
        return true;
    case kString: return ReadShortString(buffer, target, true);
    case kLongString: {
        if (buffer.Unread() < 5)
            return false;
        const uint32_t length = big_endian::ReadU32(p + 1);
        if (buffer.Unread() - 5 < length || !limits_->Charge(0, length))
            return false;
        target = std::string(reinterpret_cast<const char*>(p + 5), length);
        buffer.Ignore(5 + length);
        return true;
    }
    case kNull:
        target.Reset();
        buffer.Ignore(1);
        return true;
    case kUndefined:
        target = Variant::Undefined();
        buffer.Ignore(1);
        return true;
    case kUnsupported:
        target = Variant::Unsupported();
        buffer.Ignore(1);
        return true;
    case kXmlDocument: {
        // The text in the long-string form.
        if (buffer.Unread() < 5)
            return false;
        const uint32_t length = big_endian::ReadU32(p + 1);
        if (buffer.Unread() - 5 < length || !limits_->Charge(0, length))
            return false;
        target = Variant::XmlDocument(std::string(reinterpret_cast<const char*>(p + 5), length));
        buffer.Ignore(5 + length);
        return true;
    }
    case kDate: {
        // Milliseconds and a time zone that is ignored.
        if (buffer.Unread() < 11)
            return false;
        amf::TimestampFromMillis(big_endian::ReadDouble(p + 1), target);
        buffer.Ignore(11);
        return true;
    }
    case kReference: return ReadReference(buffer, target);
    case kObject: {
        buffer.Ignore(1);
        uint32_t refId;
        const size_t slot = references_.Reserve(&refId);
        target.Reset();
        if (!ReadMembers(buffer, target, 0))
            return false;
        target.SetIsArray(false);
        StoreReference(slot, refId, target);
        return true;
    }
    case kEcmaArray: {
        if (buffer.Unread() < 5)
            return false;
        const uint32_t count = big_endian::ReadU32(p + 1);
        buffer.Ignore(5);
        uint32_t refId;
        const size_t slot = references_.Reserve(&refId);
        target.Reset();
        if (!ReadMembers(buffer, target, count))
            return false;
        target.SetIsArray(true);
        StoreReference(slot, refId, target);
        return true;
    }
    case kStrictArray: {
        if (buffer.Unread() < 5)
            return false;
        const uint32_t count = big_endian::ReadU32(p + 1);
        buffer.Ignore(5);
        uint32_t refId;
        const size_t slot = references_.Reserve(&refId);
        target.Reset();
        // Each value takes at least a byte, so a false count runs out of input, not of memory.
        for (uint32_t i = 0; i < count; ++i)
            if (!ReadValue(buffer, target.MemberAt(i)))
                return false;
        target.SetIsArray(true);
        target.Map().strict = true;
        StoreReference(slot, refId, target);
        return true;
    }
    case kTypedObject: {
        buffer.Ignore(1);
        std::string className;
        if (!ReadKey(buffer, className))
            return false;
        uint32_t refId;
        const size_t slot = references_.Reserve(&refId);
        target.Reset();
        target.SetTypeName(className);
        if (!ReadMembers(buffer, target, 0))
            return false;
        StoreReference(slot, refId, target);
        return true;
    }
    case kAvmPlus: {
        buffer.Ignore(1);
        AMF3Serializer amf3(limits_);
        if (!amf3.Read(buffer, target))
            return false;
        // An object sent this way goes back the same way, with its references inside it.
        if (target.IsMapKind())
            target.Map().viaAmf3 = true;
        return true;
    }
    default: return false;
    }
}

bool AMF0Serializer::ReadMembers(IOBuffer& buffer, Variant& target, uint32_t indexPairs)
{
    // An ECMA array's count is only a hint: pairs run to the end marker. Its first count keys
    // that are integer texts become index keys.
    for (uint32_t pair = 0;; ++pair) {
        if (buffer.Unread() < 3)
            return false;
        if (IsEndMarker(buffer)) {
            buffer.Ignore(3);
            return true;
        }
        std::string key;
        if (!ReadKey(buffer, key))
            return false;
        if (pair < indexPairs && IsIntegerText(key))
            key = IndexKey(static_cast<uint32_t>(std::strtol(key.c_str(), nullptr, 10)));
        Variant& member = target.Member(key);
        references_.Retire(member);
        if (!ReadValue(buffer, member))
            return false;
    }
}

bool AMF0Serializer::Write(IOBuffer& buffer, const Variant& value)
{
    // References reach back only within one top-level value.
    written_.clear();
    writtenCount_ = 0;
    return amf::Guarded([&] { return WriteValue(buffer, value); });
}

bool AMF0Serializer::WriteReference(IOBuffer& buffer, const Variant& value)
{
    // Copies of one shared value carry one identity; a copy changed since it was read is a value
    // of its own.
    if (value.RefId() != 0) {
        auto it = written_.find(value.RefId());
        if (it != written_.end() && it->second.index < kReferenceLimit && it->second.value->SameAs(value)) {
            big_endian::AppendU8(buffer, kReference);
            big_endian::AppendU16(buffer, static_cast<uint16_t>(it->second.index));
            return true;
        }
    }
    const uint32_t index = writtenCount_++;
    if (value.RefId() != 0)
        written_[value.RefId()] = WrittenObject{index, &value};
    return false;
}

bool AMF0Serializer::WriteStrictArray(IOBuffer& buffer, const Variant& value)
{
    const Variant::MemberMap& members = value.Members();
    big_endian::AppendU8(buffer, kStrictArray);
    big_endian::AppendU32(buffer, static_cast<uint32_t>(members.size()));
    for (uint32_t i = 0; i < members.size(); ++i)
        if (!WriteValue(buffer, members.find(IndexKey(i))->second))
            return false;
    return true;
}

bool AMF0Serializer::WriteKey(IOBuffer& buffer, const std::string& key)
{
    if (key.size() >= kShortStringLimit)
        return false;
    big_endian::AppendU16(buffer, static_cast<uint16_t>(key.size()));
    buffer.Append(key);
    return true;
}

bool AMF0Serializer::WriteValue(IOBuffer& buffer, const Variant& value)
{
    const VariantType type = value.Type();
    // Every number goes out as a double; every calendar kind as a date.
    if (IsNumericKind(type)) {
        big_endian::AppendU8(buffer, kNumber);
        big_endian::AppendDouble(buffer, value.ToDouble());
        return true;
    }
    if (IsCalendarKind(type)) {
        big_endian::AppendU8(buffer, kDate);
        big_endian::AppendDouble(buffer, amf::MillisFromCalendar(value.ToCalendar()));
        big_endian::AppendU16(buffer, 0);
        return true;
    }
    // What AMF0 has no marker for goes out through the switch to AMF3, as Flash sends it, and so
    // does an object that came that way.
    if (IsSequenceKind(type) || type == V_BYTEARRAY || type == V_XML || (value.IsMapKind() && value.Map().viaAmf3)) {
        big_endian::AppendU8(buffer, kAvmPlus);
        AMF3Serializer amf3;
        return amf3.Write(buffer, value);
    }
    switch (type) {
    case V_NULL: big_endian::AppendU8(buffer, kNull); return true;
    case V_UNDEFINED: big_endian::AppendU8(buffer, kUndefined); return true;
    case V_UNSUPPORTED: big_endian::AppendU8(buffer, kUnsupported); return true;
    case V_XML_DOCUMENT: {
        const std::string& text = value.Bytes();
        if (text.size() > UINT32_MAX)
            return false;
        big_endian::AppendU8(buffer, kXmlDocument);
        big_endian::AppendU32(buffer, static_cast<uint32_t>(text.size()));
        buffer.Append(text);
        return true;
    }
    case V_REFERENCE: {
        // A reference back to a value being written: a value read holds its V_REFERENCEs
        // inside the value they refer to.
        auto it = written_.find(value.RefId());
        if (it == written_.end() || it->second.index >= kReferenceLimit)
            return false;
        big_endian::AppendU8(buffer, kReference);
        big_endian::AppendU16(buffer, static_cast<uint16_t>(it->second.index));
        return true;
    }
    case V_BOOL:
        big_endian::AppendU8(buffer, kBoolean);
        big_endian::AppendU8(buffer, value.ToBool() ? 1 : 0);
        return true;
    case V_STRING: {
        const std::string& text = value.Bytes();
        if (text.size() < kShortStringLimit) {
            big_endian::AppendU8(buffer, kString);
            big_endian::AppendU16(buffer, static_cast<uint16_t>(text.size()));
        } else {
            if (text.size() > UINT32_MAX)
                return false;
            big_endian::AppendU8(buffer, kLongString);
            big_endian::AppendU32(buffer, static_cast<uint32_t>(text.size()));
        }
        buffer.Append(text);
        return true;
    }
    case V_TYPED_MAP:
        if (value.GetTypeName().size() >= kShortStringLimit)
            return false;
        if (WriteReference(buffer, value))
            return true;
        big_endian::AppendU8(buffer, kTypedObject);
        WriteKey(buffer, value.GetTypeName());
        if (!WriteMembers(buffer, value))
            return false;
        AppendEndMarker(buffer);
        return true;
    case V_MAP:
        if (WriteReference(buffer, value))
            return true;
        if (IsDenseStrictArray(value))
            return WriteStrictArray(buffer, value);
        if (value.IsArray()) {
            big_endian::AppendU8(buffer, kEcmaArray);
            big_endian::AppendU32(buffer, static_cast<uint32_t>(OrderedMembers(value).size()));
        } else {
            big_endian::AppendU8(buffer, kObject);
        }
        if (!WriteMembers(buffer, value))
            return false;
        AppendEndMarker(buffer);
        return true;
    default: return false;
    }
}

bool AMF0Serializer::WriteMembers(IOBuffer& buffer, const Variant& value)
{
    for (const auto& member : OrderedMembers(value))
        if (!WriteKey(buffer, member.first) || !WriteValue(buffer, *member.second))
            return false;
    return true;
}
