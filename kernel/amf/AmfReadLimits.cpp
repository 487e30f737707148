#include "AmfReadLimits.h"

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

AmfReadLimits::Level::Level(AmfReadLimits& limits) : limits_(limits), ok_(++limits.depth_ <= limits.maxDepth_) {}

AmfReadLimits::Level::~Level() { --limits_.depth_; }
