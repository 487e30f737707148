// Limits on what one load may decode from untrusted bytes: nesting depth, values and string
// bytes. References and reference-table entries count as the copies they are, so a small input
// cannot expand into a huge tree. Shared by the AMF0 and AMF3 readers of one load. Kernel thread.
#pragma once

#include <cstdint>

class Variant;

class AmfReadLimits {
public:
    static constexpr uint32_t kMaxDepth = 64;
    static constexpr uint64_t kMaxNodes = 1u << 19;
    static constexpr uint64_t kMaxBytes = 32u << 20;

    AmfReadLimits(uint32_t maxDepth = kMaxDepth, uint64_t maxNodes = kMaxNodes, uint64_t maxBytes = kMaxBytes);

    // False once a limit is passed; the reader then fails.
    bool Charge(uint64_t nodes, uint64_t bytes);
    // Charges every value and byte of a copy of the value.
    bool ChargeCopy(const Variant& value);

    // One level of nesting for the life of the guard.
    class Level {
    public:
        explicit Level(AmfReadLimits& limits);
        ~Level();
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        bool ok() const { return ok_; }

    private:
        AmfReadLimits& limits_;
        bool ok_;
    };

private:
    uint32_t maxDepth_;
    uint64_t maxNodes_;
    uint64_t maxBytes_;
    uint32_t depth_ = 0;
    uint64_t nodes_ = 0;
    uint64_t bytes_ = 0;
};
