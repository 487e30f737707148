// Reads AMF3 values from an IOBuffer into a Variant and writes a Variant as AMF3. One serializer
// keeps the string, object and traits reference tables of one stream: one set for what it reads
// and one for what it writes. The reader takes every kind of the format except objects of
// externalizable classes other than the collection, whose bodies only their own class can parse.
// The writer sends a value as a reference where the reader found it shared (copies with one
// identity), and repeated strings and traits as references, so a player's data goes back out as
// it came. Kernel thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "AmfObjectTable.h"
#include "Variant.h"

class AmfReadLimits;
class IOBuffer;

class AMF3Serializer {
public:
    static constexpr uint32_t kU29Limit = 1u << 29;

    // Reads share the given limits (one load); without them the serializer keeps its own.
    explicit AMF3Serializer(AmfReadLimits* limits = nullptr);
    virtual ~AMF3Serializer();
    AMF3Serializer(const AMF3Serializer&) = delete;
    AMF3Serializer& operator=(const AMF3Serializer&) = delete;

    // One value at the read position, resolving references into this serializer's tables. False
    // on a missing byte, an unknown marker, a bad reference, an unknown externalizable class or a
    // limit. A value met again by reference is a copy with the same RefId that shares the storage
    // of the value read; one that refers to a value still being read is a V_REFERENCE to it.
    bool Read(IOBuffer& buffer, Variant& target);
    // Appends the value. False for kinds AMF3 cannot carry and lengths beyond a U29 (bytes already
    // appended stay). Later values may refer to earlier ones: every value written by one
    // serializer must stay alive and unchanged while it writes.
    bool Write(IOBuffer& buffer, const Variant& value);
    // A string, after the marker 0x06 when asked for; references allowed.
    bool ReadString(IOBuffer& buffer, Variant& target, bool withMarker);
    // U29 of length * 2 + 1 and the bytes, after 0x06 when asked for; never a reference (the
    // shared object's keys go out this way), but it takes its place in the string table.
    bool WriteString(IOBuffer& buffer, const std::string& text, bool withMarker);
    bool ReadU29(IOBuffer& buffer, uint32_t& value);
    bool WriteU29(IOBuffer& buffer, uint32_t value);

private:
    struct Traits {
        std::string className;
        bool dynamic = false;
        bool externalizable = false;
        std::vector<std::string> sealed;
    };

    bool ReadValue(IOBuffer& buffer, Variant& target);
    bool ReadStringBytes(IOBuffer& buffer, std::string& text);
    // The header of a value of the object table: a reference is resolved into the target
    // (*slot is kResolved); an inline value gets its slot, holding a V_REFERENCE to it until the
    // value is complete, and its identity.
    bool ReadTableHeader(IOBuffer& buffer, Variant& target, uint32_t* header, size_t* slot, uint32_t* refId);
    // Bodies of the object-table kinds, after their header.
    bool ReadTableBody(IOBuffer& buffer, uint8_t marker, uint32_t header, Variant& target);
    bool ReadDate(IOBuffer& buffer, Variant& target);
    bool ReadArray(IOBuffer& buffer, Variant& target, uint32_t header);
    bool ReadObject(IOBuffer& buffer, Variant& target, uint32_t header);
    bool ReadTraits(IOBuffer& buffer, uint32_t header, Traits& traits);
    bool ReadBytes(IOBuffer& buffer, uint32_t header, std::string& bytes);
    bool ReadVector(IOBuffer& buffer, uint8_t marker, uint32_t header, Variant& target);
    bool ReadDictionary(IOBuffer& buffer, uint32_t header, Variant& target);
    bool ReadDynamicMembers(IOBuffer& buffer, Variant& target);

    bool WriteValue(IOBuffer& buffer, const Variant& value);
    // A string value or name: the empty one inline, one written before by reference.
    bool WriteStringRef(IOBuffer& buffer, const std::string& text);
    bool WriteInlineString(IOBuffer& buffer, const std::string& text, bool remember);
    // A value of the object table written before (same identity and content) goes out as a
    // reference; true when it did. Otherwise NewSlot gives it the next slot.
    bool WriteObjectReference(IOBuffer& buffer, const Variant& value);
    void NewSlot(const Variant& value, uint32_t refId, uint8_t marker);
    bool WriteCycle(IOBuffer& buffer, const Variant& value);
    bool WriteBytes(IOBuffer& buffer, uint8_t marker, const Variant& value);
    bool WriteArray(IOBuffer& buffer, const Variant& value);
    bool WriteArrayBody(IOBuffer& buffer, const Variant& value);
    bool WriteObject(IOBuffer& buffer, const Variant& value);
    bool WriteTraits(IOBuffer& buffer, const std::string& className, bool dynamic, bool externalizable,
                     const std::vector<const std::string*>& sealed);
    bool WriteVector(IOBuffer& buffer, const Variant& value);
    bool WriteDictionary(IOBuffer& buffer, const Variant& value);

    std::unique_ptr<AmfReadLimits> ownLimits_;
    AmfReadLimits* limits_;

    // Tables of the read stream. One object table for every kind that the format references as
    // an object, each taking its slot when first met (before its children).
    AmfObjectTable objects_;
    std::vector<Traits> traits_;
    std::vector<std::string> strings_;

    // Tables of the written stream, numbered as a reader numbers them.
    struct WrittenObject {
        uint32_t index;
        const Variant* value;
        uint8_t marker;
    };
    std::unordered_map<std::string_view, uint32_t> writtenStrings_;
    uint32_t writtenStringCount_ = 0;
    std::map<std::string, uint32_t> writtenTraits_;
    uint32_t writtenTraitsCount_ = 0;
    std::unordered_map<uint32_t, WrittenObject> writtenObjects_;
    uint32_t writtenObjectCount_ = 0;
};
