// Limits on what one load may decode from untrusted bytes: nesting depth, values and string
// bytes. A value met again by reference counts as the copy it is, so a small input cannot expand
// into a huge tree (the reference tables borrow from the values read and cost nothing). Shared by
// the AMF0 and AMF3 readers of one load. Kernel thread.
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
    // Charges at least what reading the value back costs, however a writer lays it out (any
    // shared value as a full copy, every sealed name listed, a switch to AMF3 and a collection's
    // body a level each), the value being read at the given depth. False once a limit is passed.
    bool ChargeReadBack(const Variant& value, uint32_t depth);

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
