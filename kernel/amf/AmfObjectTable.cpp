#include "AmfObjectTable.h"

#include <algorithm>

#include "AmfReadLimits.h"

AmfObjectTable::AmfObjectTable(AmfReadLimits& limits) : limits_(limits) {}

size_t AmfObjectTable::Reserve(uint32_t* refId)
{
    *refId = NewRefId();
    entries_.push_back(Entry{V_REFERENCE, *refId, nullptr});
    slotOf_[*refId] = entries_.size() - 1;
    return entries_.size() - 1;
}

void AmfObjectTable::Complete(size_t slot, const Variant& value)
{
    entries_[slot] = Entry{value.Type(), value.RefId(), value.Storage()};
}

bool AmfObjectTable::SlotOf(uint32_t refId, size_t* slot) const
{
    auto it = slotOf_.find(refId);
    if (it == slotOf_.end())
        return false;
    *slot = it->second;
    return true;
}

bool AmfObjectTable::Resolve(size_t slot, Variant& target)
{
    if (slot >= entries_.size())
        return false;
    const Entry& entry = entries_[slot];
    if (entry.type == V_REFERENCE) {
        target = Variant::Reference(entry.refId);
        return limits_.Charge(1, 0);
    }
    Variant copy = Variant::CopyOfStorage(entry.type, entry.refId, entry.storage);
    std::vector<uint32_t> enclosing;
    if (!Expand(copy, enclosing, true))
        return false;
    target = std::move(copy);
    return true;
}

bool AmfObjectTable::ExpandCycles(Variant& copy)
{
    std::vector<uint32_t> enclosing;
    return Expand(copy, enclosing, false);
}

bool AmfObjectTable::Expand(Variant& value, std::vector<uint32_t>& enclosing, bool charge)
{
    if (value.Type() == V_REFERENCE && std::find(enclosing.begin(), enclosing.end(), value.RefId()) == enclosing.end()) {
        // Not inside the copy: the value referred to, when complete, comes in full.
        auto slot = slotOf_.find(value.RefId());
        if (slot != slotOf_.end() && entries_[slot->second].type != V_REFERENCE) {
            const Entry& entry = entries_[slot->second];
            value = Variant::CopyOfStorage(entry.type, entry.refId, entry.storage);
            charge = true;
        }
        // Otherwise it is still being read: the copy lies inside it.
    }
    // Every value of a copy counts, as the limits count a copy in full.
    if (charge) {
        uint64_t bytes = 0;
        if (IsBytesKind(value.Type()))
            bytes = value.Bytes().size();
        else if (value.Type() == V_TYPED_MAP)
            bytes = value.GetTypeName().size();
        else if (IsSequenceKind(value.Type()))
            bytes = value.Sequence().packed.size() + value.Sequence().typeName.size();
        if (!limits_.Charge(1, bytes))
            return false;
    }
    const size_t depth = enclosing.size();
    if (value.RefId() != 0)
        enclosing.push_back(value.RefId());
    bool ok = true;
    if (value.IsMapKind()) {
        // A collection is its array body too.
        if (value.Map().bodyRefId != 0)
            enclosing.push_back(value.Map().bodyRefId);
        for (auto& member : value.Members())
            if (!(ok = (!charge || limits_.Charge(0, member.first.size())) && Expand(member.second, enclosing, charge)))
                break;
    } else if (IsSequenceKind(value.Type())) {
        for (Variant& item : value.Sequence().items)
            if (!(ok = Expand(item, enclosing, charge)))
                break;
    }
    enclosing.resize(depth);
    return ok;
}

void AmfObjectTable::Retire(Variant& member)
{
    if (member.Storage() != nullptr)
        retired_.push_back(std::move(member));
    member.Reset();
}

void AmfObjectTable::Clear()
{
    entries_.clear();
    slotOf_.clear();
    retired_.clear();
}
