#include "sockets/BlockPool.h"

#include <new>

namespace sockets {

namespace {

BlockRef::Block* NewBlock(BlockPool* pool, size_t capacity)
{
    void* memory = ::operator new(sizeof(BlockRef::Block) + capacity);
    return new (memory) BlockRef::Block{pool, capacity, 1, 0};
}

void DeleteBlock(BlockRef::Block* block)
{
    block->~Block();
    ::operator delete(block);
}

}  // namespace

BlockRef& BlockRef::operator=(const BlockRef& other)
{
    if (other.block_ != nullptr)
        ++other.block_->refs;
    Reset();
    block_ = other.block_;
    return *this;
}

BlockRef& BlockRef::operator=(BlockRef&& other) noexcept
{
    if (this != &other) {
        Reset();
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

BlockRef BlockRef::Standalone(size_t capacity) { return BlockRef(NewBlock(nullptr, capacity)); }

bool BlockRef::Holds(const char* bytes, size_t count) const
{
    if (block_ == nullptr || bytes == nullptr)
        return false;
    const char* begin = block_->bytes();
    return bytes >= begin && count <= block_->capacity &&
           static_cast<size_t>(bytes - begin) <= block_->capacity - count;
}

void BlockRef::Reset()
{
    Block* block = block_;
    block_ = nullptr;
    if (block == nullptr || --block->refs > 0)
        return;
    if (block->pool != nullptr)
        block->pool->GiveBack(block);
    else
        DeleteBlock(block);
}

BlockPool::BlockPool(size_t blockBytes, size_t maxBlocks) : blockBytes_(blockBytes), maxBlocks_(maxBlocks)
{
    // Giving back and taking never allocate.
    all_.reserve(maxBlocks_);
    kept_.reserve(maxBlocks_);
}

BlockPool::~BlockPool()
{
    for (BlockRef::Block* block : all_) {
        if (block->refs == 0)
            DeleteBlock(block);
        else
            block->pool = nullptr;
    }
}

BlockRef BlockPool::Take()
{
    if (!kept_.empty()) {
        BlockRef::Block* block = kept_.back();
        kept_.pop_back();
        block->refs = 1;
        return BlockRef(block);
    }
    if (all_.size() >= maxBlocks_)
        return BlockRef();
    BlockRef::Block* block = NewBlock(this, blockBytes_);
    block->index = all_.size();
    all_.push_back(block);
    return BlockRef(block);
}

void BlockPool::GiveBack(BlockRef::Block* block) { kept_.push_back(block); }

void BlockPool::Free(BlockRef::Block* block)
{
    // The last block of the list takes the freed one's place.
    BlockRef::Block* last = all_.back();
    all_[block->index] = last;
    last->index = block->index;
    all_.pop_back();
    DeleteBlock(block);
}

void BlockPool::ReleaseSpare(size_t keep)
{
    while (kept_.size() > keep) {
        BlockRef::Block* block = kept_.back();
        kept_.pop_back();
        Free(block);
    }
}

}  // namespace sockets
