#include "kernel/media/ChunkQueue.h"

namespace {
// Gone chunks at the front are dropped from the storage once they are this many and the larger
// part of it, so the move is paid rarely.
constexpr size_t CompactAfter = 64;
}

void ChunkQueue::pop_front()
{
    chunks_[first_].block.Reset();
    ++first_;
    if (first_ == chunks_.size()) {
        chunks_.clear();
        first_ = 0;
    } else if (first_ >= CompactAfter && first_ * 2 >= chunks_.size()) {
        chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(first_));
        first_ = 0;
    }
}

void ChunkQueue::clear()
{
    chunks_.clear();
    first_ = 0;
}
