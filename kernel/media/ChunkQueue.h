// The chunks of one segment in arrival order. A first-in first-out queue that keeps its storage
// while it is used, so that a chunk per received block costs no allocation. Kernel thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "kernel/media/Chunk.h"

class ChunkQueue {
public:
    bool empty() const { return first_ == chunks_.size(); }
    size_t size() const { return chunks_.size() - first_; }
    Chunk& front() { return chunks_[first_]; }
    const Chunk& operator[](size_t i) const { return chunks_[first_ + i]; }
    void push_back(Chunk&& chunk) { chunks_.push_back(std::move(chunk)); }
    void pop_front();
    void clear();

private:
    std::vector<Chunk> chunks_;
    size_t first_ = 0;  // chunks before it are gone
};
