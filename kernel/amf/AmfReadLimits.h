// Limits on what one load may decode from untrusted bytes: nesting depth, values and string
// bytes. A value met again by reference shares the storage of the value read and counts as the
// one value it is in the file, plus what a copy has to hold anew to keep a cycle inside itself.
// Shared by the AMF0 and AMF3 readers of one load. Kernel thread.
#pragma once

#include <cstdint>
#include <unordered_map>

class Variant;

class AmfReadLimits {
public:
    // Deep enough for a player's linked structures (a list is nested one level a node).
    static constexpr uint32_t kMaxDepth = 256;
    static constexpr uint64_t kMaxNodes = 1u << 19;
    static constexpr uint64_t kMaxBytes = 32u << 20;

    AmfReadLimits(uint32_t maxDepth = kMaxDepth, uint64_t maxNodes = kMaxNodes, uint64_t maxBytes = kMaxBytes);

    // False once a limit is passed; the reader then fails.
    bool Charge(uint64_t nodes, uint64_t bytes);
    // Whether a limit was passed (rather than the input being malformed).
    bool Exceeded() const { return exceeded_; }
    // The shared values met by ChargeReadBack in one stream written by one AMF3 writer: identity
    // to storage.
    using SharedValues = std::unordered_map<uint32_t, const void*>;
    // Charges at least what reading the value back costs, however a writer lays it out (a shared
    // value as a full copy, every sealed name listed, a switch to AMF3 and a collection's body a
    // level each), the value being read at the given depth. False once a limit is passed. With
    // shared, for a writer that sends every repeat of a shared value as a reference (one AMF3
    // stream), a repeat counts as a reference; false then for what that would not bound (one
    // identity with two storages, or a cycle, whose copies a reader may have to expand).
    bool ChargeReadBack(const Variant& value, uint32_t depth, SharedValues* shared = nullptr);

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
    bool exceeded_ = false;
    uint64_t nodes_ = 0;
    uint64_t bytes_ = 0;
};
