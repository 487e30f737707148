#include "AmfReadLimits.h"

#include "Variant.h"

AmfReadLimits::AmfReadLimits(uint32_t maxDepth, uint64_t maxNodes, uint64_t maxBytes)
    : maxDepth_(maxDepth), maxNodes_(maxNodes), maxBytes_(maxBytes)
{
}

bool AmfReadLimits::Charge(uint64_t nodes, uint64_t bytes)
{
    nodes_ += nodes;
    bytes_ += bytes;
    if (nodes_ <= maxNodes_ && bytes_ <= maxBytes_)
        return true;
    exceeded_ = true;
    return false;
}

bool AmfReadLimits::ChargeReadBack(const Variant& value, uint32_t depth, SharedValues* shared)
{
    // Two nodes a value: a reference marker and the copy it reads as.
    if (depth > maxDepth_ || !Charge(2, 0))
        return false;
    const VariantType type = value.Type();
    if (shared != nullptr) {
        if (type == V_REFERENCE)
            return false;
        if (value.RefId() != 0 && value.Storage() != nullptr) {
            auto met = shared->emplace(value.RefId(), value.Storage());
            if (!met.second)
                return met.first->second == value.Storage();  // a repeat goes out as a reference
        }
    }
    if (IsBytesKind(type))
        return Charge(0, value.Bytes().size());
    if (IsSequenceKind(type)) {
        const SequenceRecord& record = value.Sequence();
        if (!Charge(0, record.packed.size() + record.typeName.size()))
            return false;
        for (const Variant& item : record.items)
            if (!ChargeReadBack(item, depth + 1, shared))
                return false;
        return true;
    }
    if (!value.IsMapKind())
        return true;
    const bool typed = type == V_TYPED_MAP;
    if (typed && !Charge(0, value.GetTypeName().size()))
        return false;
    // A listed sealed name is read with a value, if only a placeholder.
    for (const std::string& name : value.Map().sealedNames)
        if (!Charge(2, name.size()))
            return false;
    for (const auto& member : value.Members()) {
        // A key may go out one byte longer (an index as signed decimal), or as a sealed name.
        if (!Charge(1, member.first.size() + 1) || !ChargeReadBack(member.second, depth + (typed ? 2 : 1), shared))
            return false;
    }
    return true;
}

AmfReadLimits::Level::Level(AmfReadLimits& limits) : limits_(limits), ok_(++limits.depth_ <= limits.maxDepth_)
{
    if (!ok_)
        limits.exceeded_ = true;
}

AmfReadLimits::Level::~Level() { --limits_.depth_; }
