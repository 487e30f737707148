#include "kernel/media/MediaBlockPool.h"

sockets::BlockPool& MediaBlockPool()
{
    // Never destroyed: sockets and sessions that the process leaves behind at its end still hold
    // blocks.
    static sockets::BlockPool* pool = new sockets::BlockPool(MediaBlockBytes, MediaBlocks);
    return *pool;
}
