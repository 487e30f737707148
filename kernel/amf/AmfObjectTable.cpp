#include "AmfObjectTable.h"

#include <algorithm>

#include "AmfReadLimits.h"

AmfObjectTable::AmfObjectTable(AmfReadLimits& limits) : limits_(limits) {}

size_t AmfObjectTable::Reserve(uint32_t* refId)
{
    *refId = NewRefId();
    entries_.push_back(Entry{Variant::Reference(*refId), {}});
    slotOf_[*refId] = entries_.size() - 1;
    return entries_.size() - 1;
}

void AmfObjectTable::Complete(size_t slot, const Variant& value)
{
    entries_[slot].value = value;
    entries_[slot].open = OpenReferences(value);
}

bool AmfObjectTable::SlotOf(uint32_t refId, size_t* slot) const
{
    auto it = slotOf_.find(refId);
    if (it == slotOf_.end())
        return false;
    *slot = it->second;
    return true;
}

std::vector<uint32_t> AmfObjectTable::OpenReferences(const Variant& value) const
{
    std::unordered_set<uint32_t> open;
    std::unordered_set<const void*> seen;
    CollectOpen(value, open, seen, true);
    // What it refers to inside itself is not open.
    open.erase(value.RefId());
    if (value.IsMapKind())
        open.erase(value.Map().bodyRefId);
    return std::vector<uint32_t>(open.begin(), open.end());
}

void AmfObjectTable::CollectOpen(const Variant& value, std::unordered_set<uint32_t>& open,
                                 std::unordered_set<const void*>& seen, bool top) const
{
    if (value.Type() == V_REFERENCE) {
        open.insert(value.RefId());
        return;
    }
    // A value of this table was looked at when it was complete.
    if (!top && value.RefId() != 0) {
        auto slot = slotOf_.find(value.RefId());
        if (slot != slotOf_.end() && entries_[slot->second].value.Type() != V_REFERENCE) {
            for (uint32_t id : entries_[slot->second].open)
                if (id != value.RefId())
                    open.insert(id);
            return;
        }
    }
    // Shared storage is looked at once.
    if (value.Storage() == nullptr || !seen.insert(value.Storage()).second)
        return;
    if (value.IsMapKind()) {
        for (const auto& member : value.Members())
            CollectOpen(member.second, open, seen, false);
    } else if (IsSequenceKind(value.Type())) {
        for (const Variant& item : value.Sequence().items)
            CollectOpen(item, open, seen, false);
    }
}

bool AmfObjectTable::NeedsExpansion(const Variant& value, const Enclosing& enclosing) const
{
    if (value.Type() == V_REFERENCE)
        return !enclosing.Contains(value.RefId());
    std::unordered_set<uint32_t> open;
    std::unordered_set<const void*> seen;
    CollectOpen(value, open, seen, false);
    for (uint32_t id : open) {
        if (enclosing.Contains(id) || id == value.RefId())
            continue;
        auto slot = slotOf_.find(id);
        if (slot != slotOf_.end() && entries_[slot->second].value.Type() != V_REFERENCE)
            return true;
    }
    return false;
}

bool AmfObjectTable::Resolve(size_t slot, Variant& target)
{
    if (slot >= entries_.size())
        return false;
    const Entry& entry = entries_[slot];
    if (!limits_.Charge(1, 0))
        return false;
    // Still being read: a V_REFERENCE to it. Complete: its storage, shared.
    Variant copy = entry.value;
    bool complete = false;
    for (uint32_t id : entry.open) {
        auto open = slotOf_.find(id);
        if (open != slotOf_.end() && entries_[open->second].value.Type() != V_REFERENCE)
            complete = true;
    }
    if (complete) {
        Enclosing enclosing;
        if (!Expand(copy, enclosing))
            return false;
    }
    target = std::move(copy);
    return true;
}

bool AmfObjectTable::ExpandCycles(Variant& copy)
{
    Enclosing enclosing;
    return Expand(copy, enclosing);
}

bool AmfObjectTable::Expand(Variant& value, Enclosing& enclosing)
{
    if (value.Type() == V_REFERENCE) {
        if (enclosing.Contains(value.RefId()))
            return true;
        // Not inside the copy: the value referred to, when complete, comes in full.
        auto slot = slotOf_.find(value.RefId());
        if (slot == slotOf_.end() || entries_[slot->second].value.Type() == V_REFERENCE)
            return true;  // still being read: the copy lies inside it
        value = entries_[slot->second].value;
        if (!limits_.Charge(1, 0))
            return false;
    }
    if (!NeedsExpansion(value, enclosing))
        return true;
    // Only the values on the way to what is held anew are copied (and counted); the rest stays
    // shared.
    const size_t depth = enclosing.stack.size();
    auto enter = [&enclosing](uint32_t id) {
        if (id != 0 && enclosing.set.insert(id).second)
            enclosing.stack.push_back(id);
    };
    enter(value.RefId());
    bool ok = true;
    if (value.IsMapKind()) {
        // A collection is its array body too.
        enter(value.Map().bodyRefId);
        Variant::MemberMap& members = value.Members();
        ok = limits_.Charge(members.size(), 0);
        for (auto it = members.begin(); ok && it != members.end(); ++it)
            if (NeedsExpansion(it->second, enclosing))
                ok = limits_.Charge(0, it->first.size()) && Expand(it->second, enclosing);
    } else if (IsSequenceKind(value.Type())) {
        std::vector<Variant>& items = value.Sequence().items;
        ok = limits_.Charge(items.size(), 0);
        for (auto it = items.begin(); ok && it != items.end(); ++it)
            if (NeedsExpansion(*it, enclosing))
                ok = Expand(*it, enclosing);
    }
    while (enclosing.stack.size() > depth) {
        enclosing.set.erase(enclosing.stack.back());
        enclosing.stack.pop_back();
    }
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
