#include "AMF3Serializer.h"


#include "AmfCommon.h"
#include "AmfReadLimits.h"
#include "BigEndian.h"
#include "IOBuffer.h"

namespace {

enum Amf3Marker : uint8_t {
    kUndefined = 0x00,
    kNull = 0x01,
    kFalse = 0x02,
    kTrue = 0x03,
    kInteger = 0x04,
    kDouble = 0x05,
    kString = 0x06,
    kXmlDoc = 0x07,
    kDate = 0x08,
    kArray = 0x09,
    kObject = 0x0A,
    kXml = 0x0B,
    kByteArray = 0x0C,
};

// The one externalizable class the reader understands: its body is an array.
const char* const kArrayCollection = "flex.messaging.io.ArrayCollection";

// Object header flags after the inline bit: inline traits, externalizable, dynamic.
constexpr uint32_t kInlineTraits = 0x02;
constexpr uint32_t kExternalizable = 0x04;
constexpr uint32_t kDynamic = 0x08;
constexpr uint32_t kSealedCountShift = 4;
constexpr size_t kResolved = static_cast<size_t>(-1);  // a reference, already read
constexpr uint32_t kLengthLimit = AMF3Serializer::kU29Limit >> 1;  // length * 2 + 1 must fit a U29

}  // namespace

AMF3Serializer::AMF3Serializer(AmfReadLimits* limits)
    : ownLimits_(limits == nullptr ? new AmfReadLimits() : nullptr), limits_(limits != nullptr ? limits : ownLimits_.get())
{
}

AMF3Serializer::~AMF3Serializer() = default;

bool AMF3Serializer::Read(IOBuffer& buffer, Variant& target)
{
    return amf::Guarded([&] { return ReadValue(buffer, target); });
}

bool AMF3Serializer::ReadU29(IOBuffer& buffer, uint32_t& value)
{
    const uint8_t* p = buffer.ReadPointer();
    const uint32_t unread = buffer.Unread();
    uint32_t result = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        if (i >= unread)
            return false;
        if (i == 3) {
            result = result << 8 | p[i];
        } else {
            result = result << 7 | (p[i] & 0x7F);
            if ((p[i] & 0x80) == 0) {
                buffer.Ignore(i + 1);
                value = result;
                return true;
            }
        }
    }
    buffer.Ignore(4);
    value = result;
    return true;
}

bool AMF3Serializer::WriteU29(IOBuffer& buffer, uint32_t value)
{
    uint8_t bytes[4];
    uint32_t n = 0;
    if (value < 0x80) {
        bytes[n++] = static_cast<uint8_t>(value);
    } else if (value < 0x4000) {
        bytes[n++] = static_cast<uint8_t>(value >> 7 | 0x80);
        bytes[n++] = static_cast<uint8_t>(value & 0x7F);
    } else if (value < 0x200000) {
        bytes[n++] = static_cast<uint8_t>(value >> 14 | 0x80);
        bytes[n++] = static_cast<uint8_t>((value >> 7 & 0x7F) | 0x80);
        bytes[n++] = static_cast<uint8_t>(value & 0x7F);
    } else if (value < kU29Limit) {
        bytes[n++] = static_cast<uint8_t>(value >> 22 | 0x80);
        bytes[n++] = static_cast<uint8_t>((value >> 15 & 0x7F) | 0x80);
        bytes[n++] = static_cast<uint8_t>((value >> 8 & 0x7F) | 0x80);
        bytes[n++] = static_cast<uint8_t>(value & 0xFF);
    } else {
        return false;
    }
    buffer.Append(bytes, n);
    return true;
}

bool AMF3Serializer::ReadString(IOBuffer& buffer, Variant& target, bool withMarker)
{
    if (withMarker && !amf::ConsumeMarker(buffer, kString))
        return false;
    std::string text;
    if (!ReadStringBytes(buffer, text))
        return false;
    target = text;
    return true;
}

bool AMF3Serializer::ReadStringBytes(IOBuffer& buffer, std::string& text)
{
    uint32_t header;
    if (!ReadU29(buffer, header))
        return false;
    if ((header & 1) == 0) {
        const uint32_t index = header >> 1;
        if (index >= strings_.size() || !limits_->Charge(0, strings_[index].size()))
            return false;
        text = strings_[index];
        return true;
    }
    const uint32_t length = header >> 1;
    if (buffer.Unread() < length || !limits_->Charge(0, length))
        return false;
    text.assign(reinterpret_cast<const char*>(buffer.ReadPointer()), length);
    buffer.Ignore(length);
    // The empty string is never sent by reference, so it takes no slot.
    if (length > 0)
        strings_.push_back(text);
    return true;
}

bool AMF3Serializer::WriteString(IOBuffer& buffer, const std::string& text, bool withMarker)
{
    if (text.size() >= kLengthLimit)
        return false;
    if (withMarker)
        big_endian::AppendU8(buffer, kString);
    WriteU29(buffer, static_cast<uint32_t>(text.size()) * 2 + 1);
    buffer.Append(text);
    return true;
}

bool AMF3Serializer::ReadValue(IOBuffer& buffer, Variant& target)
{
    AmfReadLimits::Level level(*limits_);
    if (!level.ok() || buffer.Unread() == 0 || !limits_->Charge(1, 0))
        return false;
    const uint8_t marker = *buffer.ReadPointer();
    switch (marker) {
    case kUndefined:
        buffer.Ignore(1);
        target = Variant::Undefined();
        return true;
    case kNull:
        buffer.Ignore(1);
        target.Reset();
        return true;
    case kFalse:
    case kTrue:
        buffer.Ignore(1);
        target = marker == kTrue;
        return true;
    case kInteger: {
        buffer.Ignore(1);
        uint32_t value;
        if (!ReadU29(buffer, value))
            return false;
        // Signed 29-bit: the top bit of the 29 is the sign.
        const int32_t signedValue = value >= (1u << 28) ? static_cast<int32_t>(value) - static_cast<int32_t>(kU29Limit)
                                                        : static_cast<int32_t>(value);
        target = signedValue;
        return true;
    }
    case kDouble:
        if (buffer.Unread() < 9)
            return false;
        target = big_endian::ReadDouble(buffer.ReadPointer() + 1);
        buffer.Ignore(9);
        return true;
    case kString: {
        buffer.Ignore(1);
        std::string text;
        if (!ReadStringBytes(buffer, text))
            return false;
        target = text;
        return true;
    }
    case kDate:
    case kArray:
    case kObject:
    case kByteArray: {
        buffer.Ignore(1);
        uint32_t header;
        size_t slot;
        if (!ReadTableHeader(buffer, target, &header, &slot))
            return false;
        if (slot == kResolved)
            return true;
        if (marker == kDate)
            return ReadDate(buffer, target, slot);
        if (marker == kArray)
            return ReadArray(buffer, target, header, slot);
        if (marker == kObject)
            return ReadObject(buffer, target, header, slot);
        return ReadByteArray(buffer, target, header, slot);
    }
    case kXmlDoc:
    case kXml: buffer.Ignore(1); return false;
    default: return false;
    }
}

bool AMF3Serializer::ReadReference(uint32_t index, Variant& target)
{
    if (index >= objects_.size() || !limits_->ChargeCopy(objects_[index]))
        return false;
    target = objects_[index];
    return true;
}

bool AMF3Serializer::ReadTableHeader(IOBuffer& buffer, Variant& target, uint32_t* header, size_t* slot)
{
    if (!ReadU29(buffer, *header))
        return false;
    if ((*header & 1) == 0) {
        *slot = kResolved;
        return ReadReference(*header >> 1, target);
    }
    // An inline value takes its slot before its children, as the stream numbers them.
    *slot = objects_.size();
    objects_.emplace_back();
    return true;
}

bool AMF3Serializer::StoreObject(size_t slot, const Variant& value)
{
    if (!limits_->ChargeCopy(value))
        return false;
    objects_[slot] = value;
    return true;
}

bool AMF3Serializer::ReadDate(IOBuffer& buffer, Variant& target, size_t slot)
{
    if (buffer.Unread() < 8)
        return false;
    const double milliseconds = big_endian::ReadDouble(buffer.ReadPointer());
    buffer.Ignore(8);
    return amf::TimestampFromMillis(milliseconds, target) && StoreObject(slot, target);
}

bool AMF3Serializer::ReadDynamicMembers(IOBuffer& buffer, Variant& target)
{
    for (;;) {
        std::string key;
        if (!ReadStringBytes(buffer, key))
            return false;
        if (key.empty())
            return true;
        Variant& member = target.Member(key);
        member.Reset();
        if (!ReadValue(buffer, member))
            return false;
    }
}

bool AMF3Serializer::ReadArray(IOBuffer& buffer, Variant& target, uint32_t header, size_t slot)
{
    // An externalized collection reads its array into itself.
    if (target.Type() != V_TYPED_MAP)
        target.Reset();
    if (!ReadDynamicMembers(buffer, target))
        return false;
    const uint32_t dense = header >> 1;
    for (uint32_t i = 0; i < dense; ++i) {
        Variant& member = target.MemberAt(i);
        member.Reset();
        if (!ReadValue(buffer, member))
            return false;
    }
    target.SetIsArray(true);
    return StoreObject(slot, target);
}

bool AMF3Serializer::ReadTraits(IOBuffer& buffer, uint32_t header, Traits& traits)
{
    if ((header & kInlineTraits) == 0) {
        const uint32_t index = header >> 2;
        if (index >= traits_.size() || !limits_->Charge(traits_[index].sealed.size(), 0))
            return false;
        traits = traits_[index];
        return true;
    }
    // The traits take their slot before their names are read.
    const size_t slot = traits_.size();
    traits_.emplace_back();
    traits.externalizable = (header & kExternalizable) != 0;
    traits.dynamic = !traits.externalizable && (header & kDynamic) != 0;
    if (!ReadStringBytes(buffer, traits.className))
        return false;
    if (!traits.externalizable) {
        const uint32_t count = header >> kSealedCountShift;
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            if (!ReadStringBytes(buffer, name) || !limits_->Charge(1, 0))
                return false;
            traits.sealed.push_back(name);
        }
    }
    traits_[slot] = traits;
    return true;
}

bool AMF3Serializer::ReadObject(IOBuffer& buffer, Variant& target, uint32_t header, size_t slot)
{
    Traits traits;
    if (!ReadTraits(buffer, header, traits))
        return false;
    target.Reset();
    if (traits.externalizable) {
        if (traits.className != kArrayCollection)
            return false;
        target.SetTypeName(traits.className);
        if (buffer.Unread() < 1 || *buffer.ReadPointer() != kArray || !ReadValue(buffer, target))
            return false;
        // A referenced body replaced the target: give it its class back.
        if (target.Type() == V_MAP)
            target.SetTypeName(traits.className);
        return StoreObject(slot, target);
    }
    if (!traits.className.empty()) {
        // Named classes need their class to be rebuilt; they are not supported.
        target.SetTypeName(traits.className);
        return false;
    }
    target.SetIsArray(false);
    for (const std::string& name : traits.sealed) {
        Variant& member = target.Member(amf::kTraitsKey).Member(name);
        member.Reset();
        if (!ReadValue(buffer, member))
            return false;
    }
    if (traits.dynamic && !ReadDynamicMembers(buffer, target))
        return false;
    return StoreObject(slot, target);
}

bool AMF3Serializer::ReadByteArray(IOBuffer& buffer, Variant& target, uint32_t header, size_t slot)
{
    const uint32_t length = header >> 1;
    if (buffer.Unread() < length || !limits_->Charge(0, length))
        return false;
    target = Variant::ByteArray(std::string(reinterpret_cast<const char*>(buffer.ReadPointer()), length));
    buffer.Ignore(length);
    return StoreObject(slot, target);
}

bool AMF3Serializer::Write(IOBuffer& buffer, const Variant& value)
{
    return amf::Guarded([&] { return WriteValue(buffer, value); });
}

bool AMF3Serializer::WriteBytes(IOBuffer& buffer, const std::string& bytes)
{
    if (bytes.size() >= kLengthLimit)
        return false;
    big_endian::AppendU8(buffer, kByteArray);
    WriteU29(buffer, static_cast<uint32_t>(bytes.size()) * 2 + 1);
    buffer.Append(bytes);
    return true;
}

bool AMF3Serializer::WriteValue(IOBuffer& buffer, const Variant& value)
{
    const VariantType type = value.Type();
    // Every number goes out as a double (never as an integer); every calendar kind as a date.
    if (IsNumericKind(type)) {
        big_endian::AppendU8(buffer, kDouble);
        big_endian::AppendDouble(buffer, value.ToDouble());
        return true;
    }
    if (IsCalendarKind(type)) {
        big_endian::AppendU8(buffer, kDate);
        WriteU29(buffer, 1);
        big_endian::AppendDouble(buffer, amf::MillisFromCalendar(value.ToCalendar()));
        return true;
    }
    switch (type) {
    case V_UNDEFINED: big_endian::AppendU8(buffer, kUndefined); return true;
    case V_NULL: big_endian::AppendU8(buffer, kNull); return true;
    case V_BOOL: big_endian::AppendU8(buffer, value.ToBool() ? kTrue : kFalse); return true;
    case V_STRING: return WriteString(buffer, value.Bytes(), true);
    case V_BYTEARRAY: return WriteBytes(buffer, value.Bytes());
    case V_MAP: return value.IsArray() ? WriteArray(buffer, value) : WriteObject(buffer, value, std::string());
    case V_TYPED_MAP:
        if (value.GetTypeName() == kArrayCollection) {
            big_endian::AppendU8(buffer, kObject);
            WriteU29(buffer, 1 | kInlineTraits | kExternalizable);
            WriteString(buffer, value.GetTypeName(), false);
            return WriteArray(buffer, value);
        }
        if (value.GetTypeName().size() >= kLengthLimit)
            return false;
        return WriteObject(buffer, value, value.GetTypeName());
    default: return false;
    }
}

bool AMF3Serializer::WriteArray(IOBuffer& buffer, const Variant& value)
{
    const Variant::MemberMap& members = value.Members();
    uint32_t dense = 0;
    while (dense < members.size() && members.count(IndexKey(dense)) != 0)
        ++dense;
    big_endian::AppendU8(buffer, kArray);
    if (!WriteU29(buffer, dense * 2 + 1))
        return false;
    for (const auto& member : members) {
        uint32_t index;
        // An empty key would end the associative part early.
        if (member.first.empty() || (ParseIndexKey(member.first, &index) && index < dense))
            continue;
        if (!WriteString(buffer, member.first, false) || !WriteValue(buffer, member.second))
            return false;
    }
    WriteU29(buffer, 1);
    for (uint32_t i = 0; i < dense; ++i)
        if (!WriteValue(buffer, members.find(IndexKey(i))->second))
            return false;
    return true;
}

bool AMF3Serializer::WriteObject(IOBuffer& buffer, const Variant& value, const std::string& className)
{
    // Sealed members of a read object go back out as sealed members, never as a member of
    // their own.
    const Variant::MemberMap& members = value.Members();
    auto traits = members.find(amf::kTraitsKey);
    const Variant::MemberMap* sealed = nullptr;
    if (traits != members.end() && traits->second.Type() == V_MAP)
        sealed = &traits->second.Members();
    const size_t sealedCount = sealed != nullptr ? sealed->size() : 0;
    if (sealedCount >= (kU29Limit >> kSealedCountShift))
        return false;

    big_endian::AppendU8(buffer, kObject);
    WriteU29(buffer, 1 | kInlineTraits | kDynamic | static_cast<uint32_t>(sealedCount) << kSealedCountShift);
    WriteString(buffer, className, false);
    if (sealed != nullptr) {
        for (const auto& member : *sealed)
            if (!WriteString(buffer, member.first, false))
                return false;
        for (const auto& member : *sealed)
            if (!WriteValue(buffer, member.second))
                return false;
    }
    for (const auto& member : members) {
        // An empty key would end the member list early.
        if (member.first.empty() || (sealed != nullptr && &member.second == &traits->second))
            continue;
        if (!WriteString(buffer, member.first, false) || !WriteValue(buffer, member.second))
            return false;
    }
    WriteU29(buffer, 1);
    return true;
}
