#include "AMF3Serializer.h"

#include <set>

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
    kVectorInt = 0x0D,
    kVectorUInt = 0x0E,
    kVectorDouble = 0x0F,
    kVectorObject = 0x10,
    kDictionary = 0x11,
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
// Integers the format carries as such: signed 29-bit.
constexpr int32_t kIntegerMin = -(1 << 28);
constexpr int32_t kIntegerMax = (1 << 28) - 1;

uint32_t VectorItemSize(uint8_t marker) { return marker == kVectorDouble ? 8 : 4; }

// The marker under which a value of the object table goes out, for a reference back to it.
uint8_t TableMarker(const Variant& value)
{
    const VariantType type = value.Type();
    if (IsCalendarKind(type))
        return kDate;
    if (IsVectorKind(type))
        return static_cast<uint8_t>(kVectorInt + (type - V_VECTOR_INT));
    switch (type) {
    case V_MAP: return value.IsArray() ? kArray : kObject;
    case V_TYPED_MAP: return kObject;
    case V_BYTEARRAY: return kByteArray;
    case V_XML: return kXml;
    case V_XML_DOCUMENT: return kXmlDoc;
    case V_DICTIONARY: return kDictionary;
    default: return kNull;
    }
}

}  // namespace

AMF3Serializer::AMF3Serializer(AmfReadLimits* limits)
    : ownLimits_(limits == nullptr ? new AmfReadLimits() : nullptr),
      limits_(limits != nullptr ? limits : ownLimits_.get()),
      objects_(*limits_)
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
    target = std::move(text);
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
        target = std::move(text);
        return true;
    }
    case kXmlDoc:
    case kDate:
    case kArray:
    case kObject:
    case kXml:
    case kByteArray:
    case kVectorInt:
    case kVectorUInt:
    case kVectorDouble:
    case kVectorObject:
    case kDictionary: {
        buffer.Ignore(1);
        uint32_t header;
        size_t slot;
        uint32_t refId;
        if (!ReadTableHeader(buffer, target, &header, &slot, &refId))
            return false;
        if (slot == kResolved)
            return true;
        if (!ReadTableBody(buffer, marker, header, target))
            return false;
        target.SetRefId(refId);
        objects_.Complete(slot, target);
        // Later references to a collection's body reach the collection: here they are one value.
        size_t bodySlot;
        if (target.Type() == V_TYPED_MAP && target.Map().bodyRefId != 0 && objects_.SlotOf(target.Map().bodyRefId, &bodySlot))
            objects_.Complete(bodySlot, target);
        return true;
    }
    default: return false;
    }
}

bool AMF3Serializer::ReadTableBody(IOBuffer& buffer, uint8_t marker, uint32_t header, Variant& target)
{
    switch (marker) {
    case kDate: return ReadDate(buffer, target);
    case kArray: return ReadArray(buffer, target, header);
    case kObject: return ReadObject(buffer, target, header);
    case kDictionary: return ReadDictionary(buffer, header, target);
    case kVectorInt:
    case kVectorUInt:
    case kVectorDouble:
    case kVectorObject: return ReadVector(buffer, marker, header, target);
    default: {
        // XML, XML document and byte array: a length and the bytes.
        std::string bytes;
        if (!ReadBytes(buffer, header, bytes))
            return false;
        if (marker == kXml)
            target = Variant::Xml(std::move(bytes));
        else if (marker == kXmlDoc)
            target = Variant::XmlDocument(std::move(bytes));
        else
            target = Variant::ByteArray(std::move(bytes));
        return true;
    }
    }
}

bool AMF3Serializer::ReadTableHeader(IOBuffer& buffer, Variant& target, uint32_t* header, size_t* slot,
                                     uint32_t* refId)
{
    if (!ReadU29(buffer, *header))
        return false;
    if ((*header & 1) == 0) {
        *slot = kResolved;
        return objects_.Resolve(*header >> 1, target);
    }
    // An inline value takes its slot before its children, as the stream numbers them; until it
    // is complete a reference to it (from inside itself) is a V_REFERENCE.
    *slot = objects_.Reserve(refId);
    return true;
}

bool AMF3Serializer::ReadDate(IOBuffer& buffer, Variant& target)
{
    if (buffer.Unread() < 8)
        return false;
    amf::TimestampFromMillis(big_endian::ReadDouble(buffer.ReadPointer()), target);
    buffer.Ignore(8);
    return true;
}

bool AMF3Serializer::ReadBytes(IOBuffer& buffer, uint32_t header, std::string& bytes)
{
    const uint32_t length = header >> 1;
    if (buffer.Unread() < length || !limits_->Charge(0, length))
        return false;
    bytes.assign(reinterpret_cast<const char*>(buffer.ReadPointer()), length);
    buffer.Ignore(length);
    return true;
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
        objects_.Retire(member);
        if (!ReadValue(buffer, member))
            return false;
    }
}

bool AMF3Serializer::ReadArray(IOBuffer& buffer, Variant& target, uint32_t header)
{
    // An externalized collection reads its array into itself.
    if (target.Type() != V_TYPED_MAP)
        target.Reset();
    if (!ReadDynamicMembers(buffer, target))
        return false;
    const uint32_t dense = header >> 1;
    for (uint32_t i = 0; i < dense; ++i) {
        Variant& member = target.MemberAt(i);
        objects_.Retire(member);
        if (!ReadValue(buffer, member))
            return false;
    }
    target.SetIsArray(true);
    return true;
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

bool AMF3Serializer::ReadObject(IOBuffer& buffer, Variant& target, uint32_t header)
{
    Traits traits;
    if (!ReadTraits(buffer, header, traits))
        return false;
    target.Reset();
    if (traits.externalizable) {
        // Only the collection's body is known without its class: an array.
        if (traits.className != kArrayCollection)
            return false;
        target.SetTypeName(traits.className);
        const size_t bodySlot = objects_.size();
        if (buffer.Unread() < 1 || *buffer.ReadPointer() != kArray || !ReadValue(buffer, target))
            return false;
        // The collection and an inline body are one value here; the body's identity stays for
        // references to it.
        size_t slot;
        if (objects_.SlotOf(target.RefId(), &slot) && slot == bodySlot) {
            target.Map().bodyRefId = target.RefId();
            return true;
        }
        // A body by reference is a copy of another value: this collection is a value of its own,
        // holding in full what the copy referred back to.
        if (target.Type() == V_MAP)
            target.SetTypeName(traits.className);
        target.SetRefId(0);
        target.Map().bodyRefId = 0;
        return objects_.ExpandCycles(target);
    }
    // A named class keeps its name; sealed members keep their order and live under the traits
    // key, apart from the dynamic ones.
    if (traits.className.empty())
        target.SetIsArray(false);
    else
        target.SetTypeName(traits.className);
    MapRecord& record = target.Map();
    record.dynamic = traits.dynamic;
    record.sealedNames = traits.sealed;
    for (const std::string& name : traits.sealed) {
        Variant& member = target.Member(amf::kTraitsKey).Member(name);
        objects_.Retire(member);
        if (!ReadValue(buffer, member))
            return false;
    }
    return !traits.dynamic || ReadDynamicMembers(buffer, target);
}

bool AMF3Serializer::ReadVector(IOBuffer& buffer, uint8_t marker, uint32_t header, Variant& target)
{
    const uint32_t count = header >> 1;
    if (buffer.Unread() < 1)
        return false;
    Variant vector = Variant::Sequence(static_cast<VariantType>(V_VECTOR_INT + (marker - kVectorInt)));
    SequenceRecord& record = vector.Sequence();
    record.fixed = *buffer.ReadPointer() != 0;
    buffer.Ignore(1);
    if (marker != kVectorObject) {
        // Fixed-size items: the whole run must be there before it is taken.
        const uint64_t size = static_cast<uint64_t>(count) * VectorItemSize(marker);
        if (buffer.Unread() < size || !limits_->Charge(0, size))
            return false;
        record.packed.assign(reinterpret_cast<const char*>(buffer.ReadPointer()), size);
        buffer.Ignore(static_cast<uint32_t>(size));
        target = std::move(vector);
        return true;
    }
    if (!ReadStringBytes(buffer, record.typeName))
        return false;
    // Each item takes at least a byte, so a false count runs out of input, not of memory.
    for (uint32_t i = 0; i < count; ++i) {
        record.items.emplace_back();
        if (!ReadValue(buffer, record.items.back()))
            return false;
    }
    target = std::move(vector);
    return true;
}

bool AMF3Serializer::ReadDictionary(IOBuffer& buffer, uint32_t header, Variant& target)
{
    const uint32_t count = header >> 1;
    if (buffer.Unread() < 1)
        return false;
    Variant dictionary = Variant::Sequence(V_DICTIONARY);
    SequenceRecord& record = dictionary.Sequence();
    record.fixed = *buffer.ReadPointer() != 0;
    buffer.Ignore(1);
    for (uint32_t i = 0; i < count; ++i) {
        record.items.emplace_back();
        if (!ReadValue(buffer, record.items.back()))
            return false;
        record.items.emplace_back();
        if (!ReadValue(buffer, record.items.back()))
            return false;
    }
    target = std::move(dictionary);
    return true;
}

bool AMF3Serializer::Write(IOBuffer& buffer, const Variant& value)
{
    return amf::Guarded([&] { return WriteValue(buffer, value); });
}

bool AMF3Serializer::WriteString(IOBuffer& buffer, const std::string& text, bool withMarker)
{
    if (text.size() >= kLengthLimit)
        return false;
    if (withMarker)
        big_endian::AppendU8(buffer, kString);
    // The caller's text need not outlive this call: it is counted, not remembered.
    return WriteInlineString(buffer, text, false);
}

bool AMF3Serializer::WriteInlineString(IOBuffer& buffer, const std::string& text, bool remember)
{
    if (text.size() >= kLengthLimit)
        return false;
    WriteU29(buffer, static_cast<uint32_t>(text.size()) * 2 + 1);
    buffer.Append(text);
    // A reader gives every inline non-empty string a slot, repeated ones too.
    if (!text.empty()) {
        const uint32_t index = writtenStringCount_++;
        if (remember)
            writtenStrings_.emplace(std::string_view(text), index);
    }
    return true;
}

bool AMF3Serializer::WriteStringRef(IOBuffer& buffer, const std::string& text)
{
    if (!text.empty()) {
        auto it = writtenStrings_.find(std::string_view(text));
        if (it != writtenStrings_.end())
            return WriteU29(buffer, it->second << 1);
    }
    return WriteInlineString(buffer, text, true);
}

void AMF3Serializer::NewSlot(const Variant& value, uint32_t refId, uint8_t marker)
{
    const uint32_t index = writtenObjectCount_++;
    if (refId != 0)
        writtenObjects_[refId] = WrittenObject{index, &value, marker};
}

bool AMF3Serializer::WriteObjectReference(IOBuffer& buffer, const Variant& value)
{
    // Copies of one shared value carry one identity; a copy changed since it was read is a value
    // of its own.
    if (value.RefId() != 0) {
        auto it = writtenObjects_.find(value.RefId());
        if (it != writtenObjects_.end() && it->second.index < kLengthLimit && it->second.value->SameAs(value)) {
            WriteU29(buffer, it->second.index << 1);
            return true;
        }
    }
    NewSlot(value, value.RefId(), TableMarker(value));
    return false;
}

bool AMF3Serializer::WriteCycle(IOBuffer& buffer, const Variant& value)
{
    // A reference back to a value being written: a value read holds its V_REFERENCEs inside the
    // value they refer to.
    auto it = writtenObjects_.find(value.RefId());
    if (it == writtenObjects_.end() || it->second.index >= kLengthLimit)
        return false;
    big_endian::AppendU8(buffer, it->second.marker);
    return WriteU29(buffer, it->second.index << 1);
}

bool AMF3Serializer::WriteBytes(IOBuffer& buffer, uint8_t marker, const Variant& value)
{
    const std::string& bytes = value.Bytes();
    if (bytes.size() >= kLengthLimit)
        return false;
    big_endian::AppendU8(buffer, marker);
    if (WriteObjectReference(buffer, value))
        return true;
    WriteU29(buffer, static_cast<uint32_t>(bytes.size()) * 2 + 1);
    buffer.Append(bytes);
    return true;
}

bool AMF3Serializer::WriteValue(IOBuffer& buffer, const Variant& value)
{
    const VariantType type = value.Type();
    if (type == V_INT32 && value.ToInt32() >= kIntegerMin && value.ToInt32() <= kIntegerMax) {
        // An integer read stays an integer.
        big_endian::AppendU8(buffer, kInteger);
        return WriteU29(buffer, static_cast<uint32_t>(value.ToInt32()) & (kU29Limit - 1));
    }
    // Every other number goes out as a double.
    if (IsNumericKind(type)) {
        big_endian::AppendU8(buffer, kDouble);
        big_endian::AppendDouble(buffer, value.ToDouble());
        return true;
    }
    if (IsCalendarKind(type)) {
        big_endian::AppendU8(buffer, kDate);
        if (WriteObjectReference(buffer, value))
            return true;
        WriteU29(buffer, 1);
        big_endian::AppendDouble(buffer, amf::MillisFromCalendar(value.ToCalendar()));
        return true;
    }
    if (IsVectorKind(type))
        return WriteVector(buffer, value);
    switch (type) {
    case V_UNDEFINED:
    case V_UNSUPPORTED: big_endian::AppendU8(buffer, kUndefined); return true;
    case V_NULL: big_endian::AppendU8(buffer, kNull); return true;
    case V_BOOL: big_endian::AppendU8(buffer, value.ToBool() ? kTrue : kFalse); return true;
    case V_STRING:
        big_endian::AppendU8(buffer, kString);
        return WriteStringRef(buffer, value.Bytes());
    case V_BYTEARRAY: return WriteBytes(buffer, kByteArray, value);
    case V_XML: return WriteBytes(buffer, kXml, value);
    case V_XML_DOCUMENT: return WriteBytes(buffer, kXmlDoc, value);
    case V_MAP: return value.IsArray() ? WriteArray(buffer, value) : WriteObject(buffer, value);
    case V_TYPED_MAP: return WriteObject(buffer, value);
    case V_DICTIONARY: return WriteDictionary(buffer, value);
    case V_REFERENCE: return WriteCycle(buffer, value);
    default: return false;
    }
}

bool AMF3Serializer::WriteArray(IOBuffer& buffer, const Variant& value)
{
    big_endian::AppendU8(buffer, kArray);
    if (WriteObjectReference(buffer, value))
        return true;
    return WriteArrayBody(buffer, value);
}

bool AMF3Serializer::WriteArrayBody(IOBuffer& buffer, const Variant& value)
{
    const Variant::MemberMap& members = value.Members();
    uint32_t dense = 0;
    while (dense < members.size() && members.count(IndexKey(dense)) != 0)
        ++dense;
    if (!WriteU29(buffer, dense * 2 + 1))
        return false;
    for (const auto& member : members) {
        uint32_t index;
        // An empty key would end the associative part early.
        if (member.first.empty() || (ParseIndexKey(member.first, &index) && index < dense))
            continue;
        if (!WriteStringRef(buffer, member.first) || !WriteValue(buffer, member.second))
            return false;
    }
    WriteU29(buffer, 1);
    for (uint32_t i = 0; i < dense; ++i)
        if (!WriteValue(buffer, members.find(IndexKey(i))->second))
            return false;
    return true;
}

bool AMF3Serializer::WriteTraits(IOBuffer& buffer, const std::string& className, bool dynamic, bool externalizable,
                                 const std::vector<const std::string*>& sealed)
{
    if (className.size() >= kLengthLimit || sealed.size() >= (kU29Limit >> kSealedCountShift))
        return false;
    // Traits met before go out as a reference to their slot.
    std::string key;
    key.push_back(dynamic ? 'd' : '-');
    key.push_back(externalizable ? 'e' : '-');
    key += std::to_string(className.size()) + ':' + className;
    for (const std::string* name : sealed)
        key += std::to_string(name->size()) + ':' + *name;
    auto it = writtenTraits_.find(key);
    if (it != writtenTraits_.end() && it->second < (kU29Limit >> 2))
        return WriteU29(buffer, it->second << 2 | 1);
    writtenTraits_.emplace(key, writtenTraitsCount_++);
    uint32_t header = 1 | kInlineTraits | static_cast<uint32_t>(sealed.size()) << kSealedCountShift;
    if (externalizable)
        header |= kExternalizable;
    if (dynamic)
        header |= kDynamic;
    WriteU29(buffer, header);
    if (!WriteStringRef(buffer, className))
        return false;
    for (const std::string* name : sealed)
        if (!WriteStringRef(buffer, *name))
            return false;
    return true;
}

bool AMF3Serializer::WriteObject(IOBuffer& buffer, const Variant& value)
{
    const bool typed = value.Type() == V_TYPED_MAP;
    big_endian::AppendU8(buffer, kObject);
    if (WriteObjectReference(buffer, value))
        return true;
    if (typed && value.GetTypeName() == kArrayCollection) {
        if (!WriteTraits(buffer, value.GetTypeName(), false, true, {}))
            return false;
        // The body is an array of its own, with a slot of its own.
        big_endian::AppendU8(buffer, kArray);
        NewSlot(value, value.Map().bodyRefId, kArray);
        return WriteArrayBody(buffer, value);
    }

    // Sealed members of a read object go back out as sealed members in their order, never as a
    // member of their own; members added since follow in key order.
    const MapRecord& record = value.Map();
    auto traits = record.members.find(amf::kTraitsKey);
    const Variant::MemberMap* sealedMembers = nullptr;
    if (traits != record.members.end() && traits->second.Type() == V_MAP)
        sealedMembers = &traits->second.Members();
    std::vector<const std::string*> names;
    std::vector<const Variant*> sealedValues;
    if (sealedMembers != nullptr) {
        const std::set<std::string> listed(record.sealedNames.begin(), record.sealedNames.end());
        for (const std::string& name : record.sealedNames) {
            auto it = sealedMembers->find(name);
            if (it != sealedMembers->end()) {
                names.push_back(&it->first);
                sealedValues.push_back(&it->second);
            }
        }
        for (const auto& member : *sealedMembers) {
            if (listed.count(member.first) == 0) {
                names.push_back(&member.first);
                sealedValues.push_back(&member.second);
            }
        }
        // A name listed twice is read twice and the last value read stays: the earlier ones go
        // out as null, so the value is not written (and read back) once per listing.
        static const Variant kPlaceholder;
        std::set<std::string> later;
        for (size_t i = names.size(); i-- > 0;) {
            if (!later.insert(*names[i]).second)
                sealedValues[i] = &kPlaceholder;
        }
    }
    bool hasDynamicMembers = false;
    for (const auto& member : record.members)
        if (!member.first.empty() && !(sealedMembers != nullptr && &member.second == &traits->second))
            hasDynamicMembers = true;
    const bool dynamic = record.dynamic || hasDynamicMembers;

    // Both lvalues: the name is remembered by reference.
    static const std::string kAnonymous;
    if (!WriteTraits(buffer, typed ? value.GetTypeName() : kAnonymous, dynamic, false, names))
        return false;
    for (const Variant* sealed : sealedValues)
        if (!WriteValue(buffer, *sealed))
            return false;
    if (!dynamic)
        return true;
    for (const auto& member : record.members) {
        // An empty key would end the member list early.
        if (member.first.empty() || (sealedMembers != nullptr && &member.second == &traits->second))
            continue;
        if (!WriteStringRef(buffer, member.first) || !WriteValue(buffer, member.second))
            return false;
    }
    WriteU29(buffer, 1);
    return true;
}

bool AMF3Serializer::WriteVector(IOBuffer& buffer, const Variant& value)
{
    const uint8_t marker = static_cast<uint8_t>(kVectorInt + (value.Type() - V_VECTOR_INT));
    const SequenceRecord& record = value.Sequence();
    uint64_t count = record.items.size();
    if (marker != kVectorObject) {
        const uint32_t itemSize = VectorItemSize(marker);
        if (record.packed.size() % itemSize != 0)
            return false;
        count = record.packed.size() / itemSize;
    }
    if (count >= kLengthLimit)
        return false;
    big_endian::AppendU8(buffer, marker);
    if (WriteObjectReference(buffer, value))
        return true;
    WriteU29(buffer, static_cast<uint32_t>(count) << 1 | 1);
    big_endian::AppendU8(buffer, record.fixed ? 1 : 0);
    if (marker != kVectorObject) {
        buffer.Append(record.packed);
        return true;
    }
    if (!WriteStringRef(buffer, record.typeName))
        return false;
    for (const Variant& item : record.items)
        if (!WriteValue(buffer, item))
            return false;
    return true;
}

bool AMF3Serializer::WriteDictionary(IOBuffer& buffer, const Variant& value)
{
    const SequenceRecord& record = value.Sequence();
    // Keys and values alternate.
    if (record.items.size() % 2 != 0 || record.items.size() / 2 >= kLengthLimit)
        return false;
    big_endian::AppendU8(buffer, kDictionary);
    if (WriteObjectReference(buffer, value))
        return true;
    WriteU29(buffer, static_cast<uint32_t>(record.items.size() / 2) << 1 | 1);
    big_endian::AppendU8(buffer, record.fixed ? 1 : 0);
    for (const Variant& item : record.items)
        if (!WriteValue(buffer, item))
            return false;
    return true;
}
