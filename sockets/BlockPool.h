// A bounded pool of fixed-size blocks: at most MaxBlocks exist at a time, in use or kept for the
// next reader, so a steady stream of received bytes costs no allocation once the pool is warm and
// its memory has a known ceiling. Blocks come back when their last reference goes. Handler thread
// only.
#pragma once

#include <cstddef>
#include <vector>

#include "sockets/BlockRef.h"

namespace sockets {

class BlockPool {
public:
    BlockPool(size_t blockBytes, size_t maxBlocks);
    // Frees the kept blocks; a block still referenced is freed by its last reference.
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A block for the caller alone, or an empty reference when MaxBlocks are in use.
    BlockRef Take();
    // Frees the kept blocks beyond keep, for a pool whose demand has fallen.
    void ReleaseSpare(size_t keep = 0);

    size_t BlockBytes() const { return blockBytes_; }
    size_t MaxBlocks() const { return maxBlocks_; }
    // Blocks referenced by someone.
    size_t InUse() const { return all_.size() - kept_.size(); }
    // Blocks kept for reuse.
    size_t Kept() const { return kept_.size(); }

private:
    friend class BlockRef;
    // The last reference to a block of this pool went.
    void GiveBack(BlockRef::Block* block);
    void Free(BlockRef::Block* block);

    size_t blockBytes_;
    size_t maxBlocks_;
    std::vector<BlockRef::Block*> all_;   // every block made and not freed; reserved, never grows
    std::vector<BlockRef::Block*> kept_;  // the free ones, the last given back on top
};

}  // namespace sockets
