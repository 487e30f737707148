// A fixed-size byte block under shared ownership: copies of a reference share the bytes, and the
// last one gives the block back to its pool (or frees it when it has none). Received bytes are
// read into such blocks so that they can be queued and sent on without being copied again.
// Handler thread only: the count is not atomic.
#pragma once

#include <cstddef>

namespace sockets {

class BlockPool;

class BlockRef {
public:
    // The head of a block; its bytes follow it in the same allocation.
    struct Block {
        BlockPool* pool;  // null: freed by its last reference
        size_t capacity;
        size_t refs;
        size_t index;  // position in the pool's list of its blocks
        char* bytes() { return reinterpret_cast<char*>(this + 1); }
    };

    BlockRef() = default;
    BlockRef(const BlockRef& other) : block_(other.block_)
    {
        if (block_ != nullptr)
            ++block_->refs;
    }
    BlockRef(BlockRef&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    BlockRef& operator=(const BlockRef& other);
    BlockRef& operator=(BlockRef&& other) noexcept;
    ~BlockRef() { Reset(); }

    // A block of its own, outside any pool.
    static BlockRef Standalone(size_t capacity);

    bool empty() const { return block_ == nullptr; }
    char* data() const { return block_ != nullptr ? block_->bytes() : nullptr; }
    size_t capacity() const { return block_ != nullptr ? block_->capacity : 0; }
    // References to the block, this one included (0 when empty).
    size_t UseCount() const { return block_ != nullptr ? block_->refs : 0; }
    // Whether the bytes [bytes, bytes + count) lie inside the block.
    bool Holds(const char* bytes, size_t count) const;
    // Drops this reference.
    void Reset();

private:
    friend class BlockPool;
    // Takes over one reference to the block.
    explicit BlockRef(Block* block) : block_(block) {}

    Block* block_ = nullptr;
};

}  // namespace sockets
