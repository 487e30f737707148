// Reads AMF0 values from an IOBuffer into a Variant and writes a Variant as AMF0. The marker
// 0x11 switches to AMF3 for one value. References (0x07) reach the objects and arrays met earlier
// in the same top-level value: the reader resolves them (a copy with the same RefId, or a
// V_REFERENCE to a value still being read), and the writer sends them again where the value
// had them. Kernel thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "AmfObjectTable.h"
#include "Variant.h"

class AmfReadLimits;
class IOBuffer;

class AMF0Serializer {
public:
    // Reads share the given limits (one load); without them the serializer keeps its own.
    explicit AMF0Serializer(AmfReadLimits* limits = nullptr);
    virtual ~AMF0Serializer();
    AMF0Serializer(const AMF0Serializer&) = delete;
    AMF0Serializer& operator=(const AMF0Serializer&) = delete;

    // One value at the read position. False on a missing byte, an unsupported marker or a limit;
    // consumed bytes stay consumed and the target may hold part of the value.
    bool Read(IOBuffer& buffer, Variant& target);
    // Appends the value. False for kinds AMF0 cannot carry (bytes already appended stay).
    bool Write(IOBuffer& buffer, const Variant& value);
    // Unsigned 16-bit length and bytes, after the marker 0x02 when asked for.
    bool ReadShortString(IOBuffer& buffer, Variant& target, bool withMarker);

private:
    bool ReadValue(IOBuffer& buffer, Variant& target);
    bool ReadKey(IOBuffer& buffer, std::string& key);
    bool ReadMembers(IOBuffer& buffer, Variant& target, uint32_t indexPairs);
    bool ReadReference(IOBuffer& buffer, Variant& target);
    // Objects, typed objects and both arrays take a reference slot when first met, before their
    // members.
    void StoreReference(size_t slot, uint32_t refId, Variant& value);
    bool WriteValue(IOBuffer& buffer, const Variant& value);
    // A map written before in this value (same identity and content) goes out as a reference;
    // true when it did. Otherwise the map takes the next slot.
    bool WriteReference(IOBuffer& buffer, const Variant& value);
    bool WriteKey(IOBuffer& buffer, const std::string& key);
    bool WriteMembers(IOBuffer& buffer, const Variant& value);
    bool WriteStrictArray(IOBuffer& buffer, const Variant& value);

    std::unique_ptr<AmfReadLimits> ownLimits_;
    AmfReadLimits* limits_;
    AmfObjectTable references_;

    struct WrittenObject {
        uint32_t index;
        const Variant* value;
    };
    std::unordered_map<uint32_t, WrittenObject> written_;
    uint32_t writtenCount_ = 0;
};
