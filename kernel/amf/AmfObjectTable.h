// The object reference table of one AMF read stream (AMF0 objects and arrays; AMF3 dates, arrays,
// objects, XML, byte arrays, vectors, dictionaries). Each value read takes a slot before its
// children. While it is being read a reference to its slot is a V_REFERENCE to it; once complete
// the slot holds the value, and a reference reads as a copy that shares its storage: a value that
// a file refers to many times costs its memory once, and a reference costs the limits one value,
// as it costs one in the file. Kernel thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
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
    // V_REFERENCE to a value still being read. False for a slot out of range or a spent limit.
    // Only what the copy had to hold anew counts against the limits beyond the reference itself.
    bool Resolve(size_t slot, Variant& target);
    // Makes a copy that was taken from a value hold in full what it referred back to outside.
    bool ExpandCycles(Variant& copy);

    // Empties the value of a member about to be read again.
    void Retire(Variant& member);
    void Clear();

private:
    struct Entry {
        Variant value;  // a V_REFERENCE while the value is being read
        // Identities of values being read when it was complete that it refers back to: the
        // values a copy of it may have to hold in full.
        std::vector<uint32_t> open;
    };

    // The values a copy being expanded lies in (their identities), as a stack and as a set.
    struct Enclosing {
        std::vector<uint32_t> stack;
        std::unordered_set<uint32_t> set;
        bool Contains(uint32_t id) const { return set.count(id) != 0; }
    };

    // The identities a value refers back to outside itself (at most the values being read
    // around it).
    std::vector<uint32_t> OpenReferences(const Variant& value) const;
    void CollectOpen(const Variant& value, std::unordered_set<uint32_t>& open, std::unordered_set<const void*>& seen,
                     bool top) const;
    // Whether a value refers back to a complete value outside the enclosing ones.
    bool NeedsExpansion(const Variant& value, const Enclosing& enclosing) const;
    bool Expand(Variant& value, Enclosing& enclosing);

    AmfReadLimits& limits_;
    std::vector<Entry> entries_;
    std::unordered_map<uint32_t, size_t> slotOf_;
    std::vector<Variant> retired_;
};
