// The object reference table of one AMF read stream (AMF0 objects and arrays; AMF3 dates, arrays,
// objects, XML, byte arrays, vectors, dictionaries). Each value read takes a slot before its
// children. While it is being read a reference to its slot is a V_REFERENCE to it; once complete
// the slot borrows the value's storage from the tree being read instead of keeping a copy, so a
// value costs its memory once. Values read must therefore stay alive while the stream is read;
// a member replaced meanwhile (a repeated key) is kept aside here. Kernel thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Variant.h"

class AmfReadLimits;

class AmfObjectTable {
public:
    explicit AmfObjectTable(AmfReadLimits& limits);
    AmfObjectTable(const AmfObjectTable&) = delete;
    AmfObjectTable& operator=(const AmfObjectTable&) = delete;

    // A slot for a value about to be read, and the identity that value gets.
    size_t Reserve(uint32_t* refId);
    // The value of the slot is complete (it carries the slot's identity or shares another one).
    void Complete(size_t slot, const Variant& value);
    // The slot of an identity reserved here.
    bool SlotOf(uint32_t refId, size_t* slot) const;
    size_t size() const { return entries_.size(); }

    // What a reference to the slot reads as: a copy of a complete value, holding in full what it
    // refers back to outside itself (so a V_REFERENCE always lies inside its value), or a
    // V_REFERENCE to a value still being read. False for a slot out of range or a spent limit;
    // a copy counts against the limits in full.
    bool Resolve(size_t slot, Variant& target);
    // Makes a copy that was taken from a value hold in full what it referred back to outside.
    bool ExpandCycles(Variant& copy);

    // Empties the value of a member about to be read again, keeping what it held alive.
    void Retire(Variant& member);
    void Clear();

private:
    struct Entry {
        VariantType type;   // V_REFERENCE while the value is being read
        uint32_t refId;
        const void* storage;
    };

    // Charges every value below when asked (a copy), or from where a value comes in full.
    bool Expand(Variant& value, std::vector<uint32_t>& enclosing, bool charge);

    AmfReadLimits& limits_;
    std::vector<Entry> entries_;
    std::unordered_map<uint32_t, size_t> slotOf_;
    std::vector<Variant> retired_;
};
