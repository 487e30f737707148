// Reads AMF3 values from an IOBuffer into a Variant and writes a Variant as AMF3. One serializer
// keeps the string, object and traits reference tables of one stream; the writer never writes
// references. Kernel thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    // on a missing byte, an unsupported marker, a bad reference, a named class or a limit.
    bool Read(IOBuffer& buffer, Variant& target);
    // Appends the value inline. False for kinds AMF3 cannot carry and lengths beyond a U29.
    bool Write(IOBuffer& buffer, const Variant& value);
    // A string, after the marker 0x06 when asked for; references allowed.
    bool ReadString(IOBuffer& buffer, Variant& target, bool withMarker);
    // U29 of length * 2 + 1 and the bytes, after 0x06 when asked for.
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
    bool ReadReference(uint32_t index, Variant& target);
    // The header of a value of the object table: a reference is resolved into the target (slot
    // kResolved), an inline value gets its slot reserved.
    bool ReadTableHeader(IOBuffer& buffer, Variant& target, uint32_t* header, size_t* slot);
    // Bodies of the object-table kinds, after their header; slot is their table entry.
    bool ReadDate(IOBuffer& buffer, Variant& target, size_t slot);
    bool ReadArray(IOBuffer& buffer, Variant& target, uint32_t header, size_t slot);
    bool ReadObject(IOBuffer& buffer, Variant& target, uint32_t header, size_t slot);
    bool ReadTraits(IOBuffer& buffer, uint32_t header, Traits& traits);
    bool ReadByteArray(IOBuffer& buffer, Variant& target, uint32_t header, size_t slot);
    bool ReadDynamicMembers(IOBuffer& buffer, Variant& target);
    bool StoreObject(size_t slot, const Variant& value);

    bool WriteValue(IOBuffer& buffer, const Variant& value);
    bool WriteArray(IOBuffer& buffer, const Variant& value);
    bool WriteObject(IOBuffer& buffer, const Variant& value, const std::string& className);
    bool WriteBytes(IOBuffer& buffer, const std::string& bytes);

    std::unique_ptr<AmfReadLimits> ownLimits_;
    AmfReadLimits* limits_;
    // One table for objects, arrays, dates and byte arrays; each takes its slot when first met.
    std::vector<Variant> objects_;
    std::vector<Traits> traits_;
    std::vector<std::string> strings_;
};
