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
    return nodes_ <= maxNodes_ && bytes_ <= maxBytes_;
}

bool AmfReadLimits::ChargeCopy(const Variant& value)
{
    // Stops walking as soon as the budget is spent, so the walk itself stays bounded.
    uint64_t bytes = 0;
    const VariantType type = value.Type();
    if (IsBytesKind(type))
        bytes = value.Bytes().size();
    else if (type == V_TYPED_MAP)
        bytes = value.GetTypeName().size();
    else if (IsSequenceKind(type))
        bytes = value.Sequence().packed.size() + value.Sequence().typeName.size();
    if (!Charge(1, bytes))
        return false;
    if (value.IsMapKind()) {
        for (const auto& member : value.Members())
            if (!Charge(0, member.first.size()) || !ChargeCopy(member.second))
                return false;
    } else if (IsSequenceKind(type)) {
        for (const Variant& item : value.Sequence().items)
            if (!ChargeCopy(item))
                return false;
    }
    return true;
}

AmfReadLimits::Level::Level(AmfReadLimits& limits) : limits_(limits), ok_(++limits.depth_ <= limits.maxDepth_) {}

AmfReadLimits::Level::~Level() { --limits_.depth_; }
